// Records that travel both ways: read from command arguments and written back inside results, with the same keys.
#pragma once

#include <cstdint>
#include <string>

namespace quill::commands {
template <class R> class RecordSpec;
class JsonWriter;
} // namespace quill::commands

namespace quill::records {

// One language's off-hours reply.
struct OffHoursReply {
    std::string subject;
    std::string body;

    static const commands::RecordSpec<OffHoursReply>& record_spec();
    bool operator==(const OffHoursReply&) const = default;
};

// One condition of an auto-reply rule; the words of `field` and `operator` are judged by the rule-saving command.
struct AutoReplyRuleCondition {
    std::string field;
    std::string op; // JSON key `operator`
    std::string value;

    static const commands::RecordSpec<AutoReplyRuleCondition>& record_spec();
    bool operator==(const AutoReplyRuleCondition&) const = default;
};

// One sending account of a campaign's rotation.
struct CampaignSmtpSelection {
    std::int64_t smtp_account_id = 0;
    bool enabled = false;
    std::int64_t campaign_limit = 0;

    static const commands::RecordSpec<CampaignSmtpSelection>& record_spec();
    bool operator==(const CampaignSmtpSelection&) const = default;
};

void write_json(commands::JsonWriter& w, const OffHoursReply& r);
void write_json(commands::JsonWriter& w, const AutoReplyRuleCondition& r);
void write_json(commands::JsonWriter& w, const CampaignSmtpSelection& r);

} // namespace quill::records
