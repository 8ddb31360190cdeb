/*
 * Defines the JSON form of the answer given to a sibling product. The response is the outer record
 * and holds lists of the other two, accounts and failures, each with its own key table and writer.
 * Each writer only looks up the table for its type, so the tables alone decide which keys appear.
 */
#include "records/sibling_results.h"

#include "commands/arg_reader.h"

namespace quill::records {

// An account field reaches the sibling product only if it is listed here.
const commands::RecordSpec<IntegrationSmtpAccount>& IntegrationSmtpAccount::record_spec() {
    using R = IntegrationSmtpAccount;
    static const auto spec = commands::RecordSpec<R>("IntegrationSmtpAccount")
                                 .required("id", &R::id)
                                 .required("name", &R::name)
                                 .required("fromEmail", &R::from_email);
    return spec;
}

void write_json(commands::JsonWriter& w, const IntegrationSmtpAccount& r) {
    IntegrationSmtpAccount::record_spec().write(w, r);
}

// sourceId and displayNumber use the same keys as the request's message, so the receiver can match
// a failure to the document it sent.
const commands::RecordSpec<IntegrationFailure>& IntegrationFailure::record_spec() {
    using R = IntegrationFailure;
    static const auto spec = commands::RecordSpec<R>("IntegrationFailure")
                                 .required("sourceId", &R::source_id)
                                 .required("displayNumber", &R::display_number)
                                 .required("message", &R::message);
    return spec;
}

void write_json(commands::JsonWriter& w, const IntegrationFailure& r) {
    IntegrationFailure::record_spec().write(w, r);
}

// Account id, name and sender address are optional members under required keys: required concerns
// the key, which stays in the output with null when there is no value. With no account selected,
// the three therefore still appear, as null.
const commands::RecordSpec<IntegrationResponse>& IntegrationResponse::record_spec() {
    using R = IntegrationResponse;
    static const auto spec = commands::RecordSpec<R>("IntegrationResponse")
                                 .required("version", &R::version)
                                 .required("requestId", &R::request_id)
                                 .required("ok", &R::ok)
                                 .required("ready", &R::ready)
                                 .required("appVersion", &R::app_version)
                                 .required("smtpAccounts", &R::smtp_accounts)
                                 .required("selectedSmtpAccountId", &R::selected_smtp_account_id)
                                 .required("smtpAccountName", &R::smtp_account_name)
                                 .required("smtpFromEmail", &R::smtp_from_email)
                                 .required("sentCount", &R::sent_count)
                                 .required("failedCount", &R::failed_count)
                                 .required("failures", &R::failures)
                                 .required("message", &R::message);
    return spec;
}

// Covers the nested lists too, since smtpAccounts and failures are fields of the same spec.
void write_json(commands::JsonWriter& w, const IntegrationResponse& r) {
    IntegrationResponse::record_spec().write(w, r);
}

} // namespace quill::records
