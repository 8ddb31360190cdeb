// The snapshot laid out for its file, keys in the order every product writes them.
#include <algorithm>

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

namespace {

// The text being laid out, handed on in pieces of about kPiece bytes, so that a large snapshot is never laid out
// whole in memory.
class PiecesOut {
  public:
    static constexpr std::size_t kPiece = std::size_t(1) << 20;

    explicit PiecesOut(const std::function<void(std::string_view)>& sink) : sink_(sink) {
        text.reserve(kPiece + 64 * 1024);
    }
    // Where the next byte of `text` lies in the whole text.
    std::uint64_t position() const { return handed_on_ + text.size(); }
    std::uint64_t handed_on() const { return handed_on_; }
    void hand_on_if_full() {
        if (text.size() >= kPiece) hand_on();
    }
    void hand_on() {
        sink_(text);
        handed_on_ += text.size();
        text.clear();
    }

    std::string text;

  private:
    const std::function<void(std::string_view)>& sink_;
    std::uint64_t handed_on_ = 0;
};

// Lays out the snapshot with `count` entries: `write(i, w, out)` writes the i-th and perhaps those after it, and
// answers how many it wrote. Where each entry written by the writer lies is appended to `spans` when they are
// given; the spans of entries copied are the writer's to add.
void lay_out_snapshot(const Snapshot& header, std::size_t count,
                      const std::function<std::size_t(std::size_t, PrettyWriter&, PiecesOut&)>& write,
                      const std::function<void(std::string_view)>& sink, std::vector<TextSpan>* spans) {
    PiecesOut out(sink);
    PrettyWriter w(out.text);
    w.begin_object();
    w.key("version");
    w.integer(header.version);
    write_text(w, "appId", header.app_id);
    w.key("entries");
    w.begin_array();
    for (std::size_t i = 0; i < count;) {
        const std::size_t before = out.text.size();
        const std::size_t spans_before = spans ? spans->size() : 0;
        i += write(i, w, out);
        if (spans && spans->size() == spans_before) {
            // The separator and the line's indentation come first; the entry starts at its brace.
            const std::size_t brace = out.text.find('{', before);
            spans->push_back({out.handed_on() + brace, out.text.size() - brace});
        }
        out.hand_on_if_full();
    }
    w.end_array();
    w.end_object();
    out.hand_on();
}

} // namespace

void write_snapshot_text(const Snapshot& header, std::span<const SnapshotEntry* const> entries,
                         const std::function<void(std::string_view)>& sink) {
    lay_out_snapshot(
        header, entries.size(),
        [&](std::size_t i, PrettyWriter& w, PiecesOut&) -> std::size_t {
            write_entry(w, *entries[i]);
            return 1;
        },
        sink, nullptr);
}

void write_snapshot_text(const Snapshot& header, std::span<const EntryToLayOut> entries,
                         const CopyEarlierText& copy_earlier, const std::function<void(std::string_view)>& sink,
                         std::vector<TextSpan>& spans) {
    // What the layout puts between two entries, two levels deep: so the earlier text holds a run of entries that
    // lay one after another exactly as they are laid out here, and the run is copied whole.
    constexpr std::string_view kBetweenEntries = ",\n    ";
    const auto follows = [&](std::size_t i) {
        const TextSpan& before = entries[i - 1].earlier;
        return !entries[i].entry && !entries[i - 1].entry &&
               entries[i].earlier.offset == before.offset + before.length + kBetweenEntries.size();
    };
    lay_out_snapshot(
        header, entries.size(),
        [&](std::size_t i, PrettyWriter& w, PiecesOut& out) -> std::size_t {
            if (entries[i].entry) {
                write_entry(w, *entries[i].entry);
                return 1;
            }
            std::size_t end = i + 1;
            while (end < entries.size() && follows(end))
                ++end;
            w.begin_laid_out_value();
            const std::uint64_t from = entries[i].earlier.offset;
            const std::uint64_t to = entries[end - 1].earlier.offset + entries[end - 1].earlier.length;
            // The entries' places in the new text, from where the run starts in it.
            const std::uint64_t start = out.position();
            for (std::size_t k = i; k < end; ++k)
                spans.push_back({start + (entries[k].earlier.offset - from), entries[k].earlier.length});
            for (std::uint64_t at = from; at < to;) {
                const std::uint64_t length = std::min<std::uint64_t>(PiecesOut::kPiece, to - at);
                copy_earlier({at, length}, out.text);
                at += length;
                out.hand_on_if_full();
            }
            return end - i;
        },
        sink, &spans);
}

std::string snapshot_text(const Snapshot& snapshot) {
    std::string text;
    // About 1.2 KB per entry laid out; growing a 100 MB text by doubling would copy it many times over.
    text.reserve(64 + snapshot.entries.size() * 1280);
    write_snapshot_text(snapshot, [&](std::string_view piece) { text += piece; });
    return text;
}

} // namespace quill::contactsync
