/*
 * Ties three result records to the names they are known by outside the program, and writes them as
 * JSON. Each record_spec builds one table that links a JSON key to a struct member and, for some
 * fields, to a column name. The write_json overloads keep no field list of their own: they fetch
 * the table and hand it the writer, so a new member needs a line in the table to reach the output.
 */
#include "records/core_results.h"

#include "commands/arg_reader.h"
#include "commands/json_writer.h"

namespace quill::records {

const commands::RecordSpec<DashboardSummary>& DashboardSummary::record_spec() {
    using R = DashboardSummary;
    // Key, member and column are spelled separately. The compiler checks the member alone, so
    // renaming it leaves both strings as they were.
    static const auto spec =
        commands::RecordSpec<R>("DashboardSummary")
            .required("smtpAccounts", &R::smtp_accounts, commands::Column{"smtp_accounts"})
            .required("verifiedSmtpAccounts", &R::verified_smtp_accounts, commands::Column{"verified_smtp_accounts"})
            .required("emailLists", &R::email_lists, commands::Column{"email_lists"})
            .required("activeContacts", &R::active_contacts, commands::Column{"active_contacts"})
            .required("draftCampaigns", &R::draft_campaigns, commands::Column{"draft_campaigns"})
            .required("runningCampaigns", &R::running_campaigns, commands::Column{"running_campaigns"})
            .required("sentThisMonth", &R::sent_this_month, commands::Column{"sent_this_month"});
    return spec;
}

void write_json(commands::JsonWriter& w, const DashboardSummary& r) {
    DashboardSummary::record_spec().write(w, r);
}

const commands::RecordSpec<AgreementStatus>& AgreementStatus::record_spec() {
    using R = AgreementStatus;
    // The column names differ from the members here: accepted_version goes with agreement_version.
    // `accepted` has no column at all.
    static const auto spec =
        commands::RecordSpec<R>("AgreementStatus")
            .required("accepted", &R::accepted)
            .required("acceptedVersion", &R::accepted_version, commands::Column{"agreement_version"})
            .required("acceptedAt", &R::accepted_at, commands::Column{"agreement_accepted_at"});
    return spec;
}

void write_json(commands::JsonWriter& w, const AgreementStatus& r) {
    AgreementStatus::record_spec().write(w, r);
}

const commands::RecordSpec<UpdateCheckResult>& UpdateCheckResult::record_spec() {
    using R = UpdateCheckResult;
    // No field has a column. `required` is also used for std::optional members such as
    // latest_version, so an empty value does not make a key optional.
    static const auto spec = commands::RecordSpec<R>("UpdateCheckResult")
                                 .required("configured", &R::configured)
                                 .required("available", &R::available)
                                 .required("currentVersion", &R::current_version)
                                 .required("latestVersion", &R::latest_version)
                                 .required("notes", &R::notes)
                                 .required("downloadUrl", &R::download_url)
                                 .required("message", &R::message);
    return spec;
}

void write_json(commands::JsonWriter& w, const UpdateCheckResult& r) {
    UpdateCheckResult::record_spec().write(w, r);
}

} // namespace quill::records
