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

const RecordSpec<AutoReplyRuleCondition>& AutoReplyRuleCondition::record_spec() {
    static const auto spec = RecordSpec<AutoReplyRuleCondition>("AutoReplyRuleCondition")
                                 .required("field", &AutoReplyRuleCondition::field)
                                 .required("operator", &AutoReplyRuleCondition::op)
                                 .required("value", &AutoReplyRuleCondition::value);
    return spec;
}

const RecordSpec<CampaignSmtpSelection>& CampaignSmtpSelection::record_spec() {
    static const auto spec = RecordSpec<CampaignSmtpSelection>("CampaignSmtpSelection")
                                 .required("smtpAccountId", &CampaignSmtpSelection::smtp_account_id)
                                 .required("enabled", &CampaignSmtpSelection::enabled)
                                 .required("campaignLimit", &CampaignSmtpSelection::campaign_limit);
    return spec;
}

void write_json(commands::JsonWriter& w, const OffHoursReply& r) {
    w.begin_object();
    w.field("subject", r.subject);
    w.field("body", r.body);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AutoReplyRuleCondition& r) {
    w.begin_object();
    w.field("field", r.field);
    w.field("operator", r.op);
    w.field("value", r.value);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const CampaignSmtpSelection& r) {
    w.begin_object();
    w.field("smtpAccountId", r.smtp_account_id);
    w.field("enabled", r.enabled);
    w.field("campaignLimit", r.campaign_limit);
    w.end_object();
}

} // namespace quill::records
