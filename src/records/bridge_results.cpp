/*
 * Builds the field lists of the two bridge records and writes the records as JSON through them. A
 * record_spec() call makes its list the first time and returns the same object afterwards;
 * write_json() passes the record to that list, so key names and their order are set in one place.
 */
#include "records/bridge_results.h"

#include "commands/arg_reader.h"
#include "commands/json_writer.h"

namespace quill::records {

// Fields in ascending byte order of their keys, the order every object of the bridge is written in.
const commands::RecordSpec<BridgeAccount>& BridgeAccount::record_spec() {
    using R = BridgeAccount;
    // The key "id" is paired with the column stable_id, not with a numeric id column; pairing it
    // with the latter would expose the internal number.
    static const auto spec = commands::RecordSpec<R>("BridgeAccount")
                                 .required("active", &R::active, commands::Column{"is_active"})
                                 .required("email", &R::email, commands::Column{"from_email"})
                                 .required("id", &R::id, commands::Column{"stable_id"})
                                 .required("incoming", &R::incoming, commands::Column{"incoming"})
                                 .required("name", &R::name, commands::Column{"name"})
                                 .required("verified", &R::verified, commands::Column{"is_verified"});
    return spec;
}

void write_json(commands::JsonWriter& w, const BridgeAccount& r) {
    BridgeAccount::record_spec().write(w, r);
}

const commands::RecordSpec<BridgeStatus>& BridgeStatus::record_spec() {
    using R = BridgeStatus;
    // No field names a column, so the code that builds a status has to set every member itself,
    // including the nested accounts.
    static const auto spec = commands::RecordSpec<R>("BridgeStatus")
                                 .required("accounts", &R::accounts)
                                 .required("enabled", &R::enabled)
                                 .required("grants", &R::grants)
                                 .required("instanceId", &R::instance_id)
                                 .required("running", &R::running)
                                 .required("selected", &R::selected);
    return spec;
}

void write_json(commands::JsonWriter& w, const BridgeStatus& r) {
    BridgeStatus::record_spec().write(w, r);
}

} // namespace quill::records
