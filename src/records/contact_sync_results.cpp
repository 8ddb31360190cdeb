/*
 * Ties the JSON keys of the contact-sync answers to the struct fields behind them. A record_spec()
 * call returns one shared table of key and member-pointer pairs, and the matching write_json
 * overload hands that table the writer and the record. A new field therefore reaches the output
 * only once it is listed in its table as well as in the struct.
 */
#include "records/contact_sync_results.h"

#include "commands/arg_reader.h"

namespace quill::records {

const commands::RecordSpec<ContactSyncPeer>& ContactSyncPeer::record_spec() {
    using R = ContactSyncPeer;
    // Built on the first call and kept until the program ends; C++ guards the initialisation of a
    // local static, so simultaneous first calls still build it once.
    static const auto spec = commands::RecordSpec<R>("ContactSyncPeer")
                                 .required("appId", &R::app_id)
                                 .required("name", &R::name)
                                 .required("detected", &R::detected)
                                 .required("enabled", &R::enabled);
    return spec;
}

void write_json(commands::JsonWriter& w, const ContactSyncPeer& r) {
    ContactSyncPeer::record_spec().write(w, r);
}

const commands::RecordSpec<ContactSyncStatus>& ContactSyncStatus::record_spec() {
    using R = ContactSyncStatus;
    // lastSyncAt is declared required although its field may hold none: the key belongs to the
    // record whether or not a sync time is known.
    static const auto spec = commands::RecordSpec<R>("ContactSyncStatus")
                                 .required("supported", &R::supported)
                                 .required("mode", &R::mode)
                                 .required("peers", &R::peers)
                                 .required("lastSyncAt", &R::last_sync_at);
    return spec;
}

void write_json(commands::JsonWriter& w, const ContactSyncStatus& r) {
    ContactSyncStatus::record_spec().write(w, r);
}

const commands::RecordSpec<ContactSyncRunResult>& ContactSyncRunResult::record_spec() {
    using R = ContactSyncRunResult;
    static const auto spec = commands::RecordSpec<R>("ContactSyncRunResult")
                                 .required("published", &R::published)
                                 .required("applied", &R::applied)
                                 .required("archived", &R::archived)
                                 .required("deleted", &R::deleted)
                                 .required("skipped", &R::skipped)
                                 .required("completedAt", &R::completed_at);
    return spec;
}

void write_json(commands::JsonWriter& w, const ContactSyncRunResult& r) {
    ContactSyncRunResult::record_spec().write(w, r);
}

} // namespace quill::records
