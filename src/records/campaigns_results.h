// Result records of the campaign, report and content (template, signature, spintax) commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/json_writer.h"
#include "records/shared_records.h"

namespace quill::commands {
// A forward declaration is enough, because this header only names references to the template. Code
// that calls methods on a list needs the full definition, which the .cpp obtains through
// commands/arg_reader.h.
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

// The file's bytes are not part of the record.
struct CampaignAttachment {
    std::int64_t id = 0;
    std::string filename;
    std::string content_type;
    std::int64_t size_bytes = 0;

    static const commands::RecordSpec<CampaignAttachment>& record_spec();
};

// A campaign with its settings, counters and times, together with values gathered from elsewhere:
// list names, signature, attachments and sending accounts. It is a snapshot; changing a member
// does not update the others.
struct Campaign {
    std::int64_t id = 0;
    std::string name;
    std::string subject;
    std::string message_format;
    std::string html_body;
    std::string text_body;
    // The list stored in the campaign row itself.
    std::int64_t list_id = 0;
    // `list_names` joined with ", ".
    std::string list_name;
    std::vector<std::int64_t> list_ids;
    // Use this to tell the lists apart, not the joined text: the names "A, B" and "C" join to "A,
    // B, C", which looks like three lists.
    std::vector<std::string> list_names;
    std::string status;
    std::int64_t delay_min_seconds = 0;
    std::int64_t delay_max_seconds = 0;
    bool verify_before_send = false;
    bool unsubscribe_enabled = false;
    std::string recipient_consent_filter;
    std::string recipient_status_filter;
    // Empty means no signature was chosen, which an id of 0 would not express clearly.
    std::optional<std::int64_t> signature_id;
    // Empty when there is no signature or it no longer exists.
    std::optional<std::string> signature_name;
    // Plain strings, so unlike the name they cannot tell a missing signature from one with empty
    // content.
    std::string signature_html;
    std::string signature_text;
    std::vector<CampaignAttachment> attachments;
    // The five counters are independent members; nothing in the record recalculates the total when
    // another one changes.
    std::int64_t total = 0;
    std::int64_t successful = 0;
    std::int64_t failed = 0;
    std::int64_t suppressed = 0;
    std::int64_t pending = 0;
    std::string created_at;
    std::string updated_at;
    // The six times from here on are optional, so a step without a recorded time is empty and not
    // an empty string.
    std::optional<std::string> started_at;
    std::optional<std::string> completed_at;
    std::optional<std::string> test_sent_at;
    std::optional<std::string> reviewed_at;
    std::optional<std::string> scheduled_at;
    std::optional<std::string> cancelled_at;
    // Zero, the initial value, stands for no repeat, as in SetCampaignRepeatInput.
    std::int64_t repeat_after_seconds = 0;
    bool ignore_smtp_daily_limit = false;
    std::vector<CampaignSmtpSelection> smtp_accounts;

    static const commands::RecordSpec<Campaign>& record_spec();
};

// The flag is not derived from the counts: with 120 recipients and a remaining capacity of 100 it
// stays false until the code that fills the record sets it.
struct CampaignStartCheck {
    std::int64_t recipient_count = 0;
    std::int64_t remaining_daily_capacity = 0;
    bool will_exceed_daily_limit = false;
    std::string warning;

    static const commands::RecordSpec<CampaignStartCheck>& record_spec();
};

// One campaign's mail to one contact. The address is held beside the contact id, so it can be
// shown without loading the contact.
struct Delivery {
    std::int64_t id = 0;
    std::int64_t campaign_id = 0;
    std::int64_t contact_id = 0;
    std::string email;
    // Both empty while no sending account has been assigned.
    std::optional<std::int64_t> smtp_account_id;
    std::optional<std::string> smtp_account_name;
    std::string status;
    std::int64_t attempt_count = 0;
    std::string provider_response;
    std::string error_category;
    std::string queued_at;
    // Empty when no sending time is recorded; the next attempt's time is likewise optional, while
    // the queue and update times are plain strings.
    std::optional<std::string> sent_at;
    std::optional<std::string> next_attempt_at;
    std::string updated_at;

    static const commands::RecordSpec<Delivery>& record_spec();
};

struct CampaignEvent {
    std::string event_type;
    std::string detail;
    std::string created_at;

    static const commands::RecordSpec<CampaignEvent>& record_spec();
};

// The unsubscribe events of one sender address (compared case-insensitively).
struct CampaignUnsubscribe {
    std::int64_t id = 0;
    std::string email;
    std::string account_name;
    std::string attribution;
    std::string detected_at;

    static const commands::RecordSpec<CampaignUnsubscribe>& record_spec();
};

// Owns copies of all its parts, so it stays usable after the records it was assembled from are
// gone.
struct CampaignReport {
    Campaign campaign;
    std::vector<Delivery> deliveries;
    std::vector<CampaignEvent> events;
    // Has to be set along with the list below; it does not follow the list's size.
    std::int64_t unsubscribe_count = 0;
    std::vector<CampaignUnsubscribe> unsubscribes;

    static const commands::RecordSpec<CampaignReport>& record_spec();
};

struct HtmlTemplate {
    std::int64_t id = 0;
    std::string name;
    std::string template_format;
    std::string html_content;
    std::string text_content;
    std::string created_at;
    std::string updated_at;

    static const commands::RecordSpec<HtmlTemplate>& record_spec();
};

// The id is a plain number here, whereas the input for saving leaves it empty for a new signature.
struct EmailSignature {
    std::int64_t id = 0;
    std::string name;
    std::string html_content;
    std::string text_content;
    bool is_default = false;
    std::string created_at;
    std::string updated_at;

    static const commands::RecordSpec<EmailSignature>& record_spec();
};

struct SpintaxPreset {
    std::int64_t id = 0;
    std::string name;
    std::string content;
    std::string created_at;
    std::string updated_at;

    static const commands::RecordSpec<SpintaxPreset>& record_spec();
};

// One overload per record, chosen by the argument's type; a new result record needs its own
// declaration here and a definition in the .cpp.
void write_json(commands::JsonWriter& w, const CampaignAttachment& r);
void write_json(commands::JsonWriter& w, const Campaign& r);
void write_json(commands::JsonWriter& w, const CampaignStartCheck& r);
void write_json(commands::JsonWriter& w, const Delivery& r);
void write_json(commands::JsonWriter& w, const CampaignEvent& r);
void write_json(commands::JsonWriter& w, const CampaignUnsubscribe& r);
void write_json(commands::JsonWriter& w, const CampaignReport& r);
void write_json(commands::JsonWriter& w, const HtmlTemplate& r);
void write_json(commands::JsonWriter& w, const EmailSignature& r);
void write_json(commands::JsonWriter& w, const SpintaxPreset& r);

} // namespace quill::records
