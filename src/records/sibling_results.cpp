#include "records/sibling_results.h"

#include "commands/arg_reader.h"

namespace quill::records {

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

} // namespace quill::records
