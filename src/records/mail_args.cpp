/*
 * Describes the JSON argument of a single send and of the files attached to it. The attachment
 * table stands on its own, because the send argument holds a list of such records. Fields with a
 * default may be left out, and the struct then gets the value given in the table.
 */
#include "records/mail_args.h"

#include "commands/arg_reader.h"

namespace quill::records {

using commands::RecordSpec;

const RecordSpec<CampaignAttachmentInput>& CampaignAttachmentInput::record_spec() {
    static const auto spec = RecordSpec<CampaignAttachmentInput>("CampaignAttachmentInput")
                                 .required("filename", &CampaignAttachmentInput::filename)
                                 .required("contentType", &CampaignAttachmentInput::content_type)
                                 .required("base64Data", &CampaignAttachmentInput::base64_data);
    return spec;
}

// Field order matters, because the argument may also come as an array. Eight elements reach as far
// as htmlBody; with seven, that required field is missing. The defaults for recipientName,
// ccEmails and bccEmails help the object form alone, as required fields follow them.
const RecordSpec<SendIndividualEmailInput>& SendIndividualEmailInput::record_spec() {
    using R = SendIndividualEmailInput;
    // `signatureId` is defaulted rather than merely optional, so an array of the first eight elements also reads.
    static const auto spec = RecordSpec<R>("SendIndividualEmailInput")
                                 .required("smtpAccountId", &R::smtp_account_id)
                                 .required("toEmail", &R::to_email)
                                 .defaulted("recipientName", &R::recipient_name, std::string())
                                 .defaulted("ccEmails", &R::cc_emails, std::vector<std::string>())
                                 .defaulted("bccEmails", &R::bcc_emails, std::vector<std::string>())
                                 .required("subject", &R::subject)
                                 .required("textBody", &R::text_body)
                                 .required("htmlBody", &R::html_body)
                                 .defaulted("signatureId", &R::signature_id, std::optional<std::int64_t>())
                                 .defaulted("attachments", &R::attachments, std::vector<CampaignAttachmentInput>());
    return spec;
}

} // namespace quill::records
