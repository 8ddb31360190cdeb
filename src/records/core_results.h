// Result records of the application core's commands: the dashboard summary, the user agreement and the update
// check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quill::commands {
class JsonWriter;
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

// The seven counts of the Dashboard page.
struct DashboardSummary {
    std::int64_t smtp_accounts = 0;
    std::int64_t verified_smtp_accounts = 0;
    std::int64_t email_lists = 0;
    std::int64_t active_contacts = 0;
    std::int64_t draft_campaigns = 0;
    std::int64_t running_campaigns = 0;
    std::int64_t sent_this_month = 0;

    static const commands::RecordSpec<DashboardSummary>& record_spec();
};

// Which version of the agreement the user last accepted, and when.
struct AgreementStatus {
    bool accepted = false;
    std::optional<std::string> accepted_version;
    std::optional<std::string> accepted_at;

    static const commands::RecordSpec<AgreementStatus>& record_spec();
};

// What the update service answered, with the version this build is.
struct UpdateCheckResult {
    bool configured = true;
    bool available = false;
    std::string current_version;
    std::optional<std::string> latest_version;
    std::optional<std::string> notes;
    std::optional<std::string> download_url;
    std::string message;

    static const commands::RecordSpec<UpdateCheckResult>& record_spec();
};

void write_json(commands::JsonWriter& w, const DashboardSummary& r);
void write_json(commands::JsonWriter& w, const AgreementStatus& r);
void write_json(commands::JsonWriter& w, const UpdateCheckResult& r);

} // namespace quill::records
