#include "records/sibling_results.h"

namespace quill::records {

void write_json(commands::JsonWriter& w, const IntegrationSmtpAccount& r) {
    w.begin_object();
    w.field("id", r.id);
    w.field("name", r.name);
    w.field("fromEmail", r.from_email);
    w.end_object();
}

void write_json(commands::JsonWriter& w, const IntegrationFailure& r) {
    w.begin_object();
    w.field("sourceId", r.source_id);
    w.field("displayNumber", r.display_number);
    w.field("message", r.message);
    w.end_object();
}

} // namespace quill::records
