// The snapshot laid out for its file, keys in the order every product writes them.
#include "contactsync/pretty_writer.h"
#include "contactsync/sync_json.h"

namespace quill::contactsync {

namespace {

void write_text(PrettyWriter& w, std::string_view key, std::string_view value) {
    w.key(key);
    w.text(value);
}

void write_flag(PrettyWriter& w, std::string_view key, bool value) {
    w.key(key);
    w.boolean(value);
}

void write_variable(PrettyWriter& w, const SyncVariable& v) {
    w.begin_object();
    write_text(w, "label", v.label);
    write_text(w, "variableType", v.variable_type);
    w.key("options");
    w.begin_array();
    for (const auto& option : v.options)
        w.text(option);
    w.end_array();
    w.key("value");
    w.document(v.value);
    w.end_object();
}

void write_contact(PrettyWriter& w, const SyncContact& c) {
    w.begin_object();
    write_text(w, "firstName", c.first_name);
    write_text(w, "lastName", c.last_name);
    write_text(w, "displayName", c.display_name);
    write_flag(w, "displayNameCustom", c.display_name_custom);
    write_text(w, "email", c.email);
    write_text(w, "phone", c.phone);
    write_text(w, "address", c.address);
    write_text(w, "postalCode", c.postal_code);
    write_text(w, "countryName", c.country_name);
    write_text(w, "countryCode", c.country_code);
    write_text(w, "company", c.company);
    write_text(w, "jobTitle", c.job_title);
    write_text(w, "birthday", c.birthday);
    write_text(w, "language", c.language);
    write_text(w, "languageCode", c.language_code);
    write_text(w, "currencyCode", c.currency_code);
    write_text(w, "taxNumber", c.tax_number);
    write_text(w, "leadSource", c.lead_source);
    write_text(w, "consent", c.consent);
    write_text(w, "notes", c.notes);
    write_text(w, "telegramUsername", c.telegram_username);
    write_text(w, "telegramUserId", c.telegram_user_id);
    write_text(w, "contactType", c.contact_type);
    w.key("paymentTermsDays");
    if (c.payment_terms_days)
        w.integer(*c.payment_terms_days);
    else
        w.null();
    write_flag(w, "isIncomplete", c.is_incomplete);
    w.key("variables");
    w.begin_object();
    for (const auto& [key, variable] : c.variables) {
        w.key(key);
        write_variable(w, variable);
    }
    w.end_object();
    w.end_object();
}

void write_entry(PrettyWriter& w, const SnapshotEntry& e) {
    w.begin_object();
    write_text(w, "localId", e.local_id);
    write_text(w, "syncId", e.sync_id);
    write_text(w, "sourceApp", e.source_app);
    w.key("updatedAt");
    w.integer(e.updated_at);
    write_text(w, "state", state_word(e.state));
    w.key("contact");
    write_contact(w, e.contact);
    w.end_object();
}

} // namespace

void write_snapshot_text(const Snapshot& snapshot, const std::function<void(std::string_view)>& sink) {
    std::vector<const SnapshotEntry*> entries;
    entries.reserve(snapshot.entries.size());
    for (const auto& entry : snapshot.entries)
        entries.push_back(&entry);
    write_snapshot_text(snapshot, entries, sink);
}

void write_snapshot_text(const Snapshot& header, std::span<const SnapshotEntry* const> entries,
                         const std::function<void(std::string_view)>& sink) {
    // Handed on in pieces of about this size, so that a large snapshot is never laid out whole in memory.
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    std::string out;
    out.reserve(kPiece + 64 * 1024);
    PrettyWriter w(out);
    w.begin_object();
    w.key("version");
    w.integer(header.version);
    write_text(w, "appId", header.app_id);
    w.key("entries");
    w.begin_array();
    for (const SnapshotEntry* entry : entries) {
        write_entry(w, *entry);
        if (out.size() >= kPiece) {
            sink(out);
            out.clear();
        }
    }
    w.end_array();
    w.end_object();
    sink(out);
}

std::string snapshot_text(const Snapshot& snapshot) {
    std::string text;
    // About 1.2 KB per entry laid out; growing a 100 MB text by doubling would copy it many times over.
    text.reserve(64 + snapshot.entries.size() * 1280);
    write_snapshot_text(snapshot, [&](std::string_view piece) { text += piece; });
    return text;
}

} // namespace quill::contactsync
