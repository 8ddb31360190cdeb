// Argument records of the one-off individual send.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quill::commands {
template <class R> class RecordSpec;
}

namespace quill::records {

// One file sent with a message, as the front end read it from disk; also an element of a saved campaign.
struct CampaignAttachmentInput {
    std::string filename;
    std::string content_type;
    std::string base64_data; // decoded and size-checked by the sending code

    static const commands::RecordSpec<CampaignAttachmentInput>& record_spec();
};

// The argument `input` of `send_individual_email`.
struct SendIndividualEmailInput {
    std::int64_t smtp_account_id = 0;
    std::string to_email;
    std::string recipient_name; // empty: the address alone
    std::vector<std::string> cc_emails;
    std::vector<std::string> bcc_emails;
    std::string subject;
    std::string text_body;
    std::string html_body;
    std::optional<std::int64_t> signature_id;
    std::vector<CampaignAttachmentInput> attachments;

    static const commands::RecordSpec<SendIndividualEmailInput>& record_spec();
};

} // namespace quill::records
