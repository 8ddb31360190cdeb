#include "records/core_results.h"

#include "commands/json_writer.h"

namespace quill::records {

void write_json(commands::JsonWriter& w, const DashboardSummary& r) {
    w.begin_object();
    w.field("smtpAccounts", r.smtp_accounts);
    w.field("verifiedSmtpAccounts", r.verified_smtp_accounts);
    w.field("emailLists", r.email_lists);
    w.field("activeContacts", r.active_contacts);
    w.field("draftCampaigns", r.draft_campaigns);
    w.field("runningCampaigns", r.running_campaigns);
    w.field("sentThisMonth", r.sent_this_month);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const AgreementStatus& r) {
    w.begin_object();
    w.field("accepted", r.accepted);
    w.field("acceptedVersion", r.accepted_version);
    w.field("acceptedAt", r.accepted_at);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const UpdateCheckResult& r) {
    w.begin_object();
    w.field("configured", r.configured);
    w.field("available", r.available);
    w.field("currentVersion", r.current_version);
    w.field("latestVersion", r.latest_version);
    w.field("notes", r.notes);
    w.field("downloadUrl", r.download_url);
    w.field("message", r.message);
    w.end_object();
}

} // namespace quill::records
