/*
 * Holds the key tables of the small records used both as input and output. Reading and writing
 * share one table per record, so a key changed here changes in both directions at once.
 */
#include "records/shared_records.h"

#include "commands/arg_reader.h"
#include "commands/json_writer.h"

namespace quill::records {

using commands::RecordSpec;

const RecordSpec<OffHoursReply>& OffHoursReply::record_spec() {
    static const auto spec = RecordSpec<OffHoursReply>("OffHoursReply")
                                 .required("subject", &OffHoursReply::subject)
                                 .required("body", &OffHoursReply::body);
    return spec;
}

// The member is called op because operator is a reserved word in C++; only the JSON key carries
// the full word. The three values are plain text here, with no check of their wording.
const RecordSpec<AutoReplyRuleCondition>& AutoReplyRuleCondition::record_spec() {
    static const auto spec = RecordSpec<AutoReplyRuleCondition>("AutoReplyRuleCondition")
                                 .required("field", &AutoReplyRuleCondition::field)
                                 .required("operator", &AutoReplyRuleCondition::op)
                                 .required("value", &AutoReplyRuleCondition::value);
    return spec;
}

// The only record here that also names columns, so its fields can be matched to a database row as
// well as to JSON.
const RecordSpec<CampaignSmtpSelection>& CampaignSmtpSelection::record_spec() {
    static const auto spec =
        RecordSpec<CampaignSmtpSelection>("CampaignSmtpSelection")
            .required("smtpAccountId", &CampaignSmtpSelection::smtp_account_id, commands::Column{"smtp_account_id"})
            .required("enabled", &CampaignSmtpSelection::enabled, commands::Column{"enabled"})
            .required("campaignLimit", &CampaignSmtpSelection::campaign_limit, commands::Column{"campaign_limit"});
    return spec;
}

// Each overload picks the spec by the record's type.
void write_json(commands::JsonWriter& w, const OffHoursReply& r) {
    OffHoursReply::record_spec().write(w, r);
}

void write_json(commands::JsonWriter& w, const AutoReplyRuleCondition& r) {
    AutoReplyRuleCondition::record_spec().write(w, r);
}

void write_json(commands::JsonWriter& w, const CampaignSmtpSelection& r) {
    CampaignSmtpSelection::record_spec().write(w, r);
}

} // namespace quill::records
