// The reading rules of the snapshot document, its entries, their contacts and custom values.
#include <algorithm>
#include <array>

#include "contactsync/json_frames.h"
#include "contactsync/packed_entries.h"
#include "contactsync/sync_json.h"

namespace quill::contactsync {

namespace {

using namespace detail;

std::unique_ptr<Frame> open_variables(SyncContact& c, bool object);
std::unique_ptr<Frame> open_options(SyncVariable& v, bool object);

const std::array<FieldRule<SyncVariable>, 4> kVariableRules{{
    text_field<&SyncVariable::label>("label"),
    text_field<&SyncVariable::variable_type>("variableType"),
    {"options", true, nullptr, &open_options, "an array of strings"},
    {"value", true, &read_any_scalar<&SyncVariable::value>, &open_any<&SyncVariable::value>, "a JSON value"},
}};

constexpr FieldRule<SyncContact> kPaymentTerms{
    "paymentTermsDays", false, &read_optional_int64<&SyncContact::payment_terms_days>, nullptr, "an integer or null"};

const std::array<FieldRule<SyncContact>, 26> kContactRules{{
    text_field<&SyncContact::first_name>("firstName"),
    text_field<&SyncContact::last_name>("lastName"),
    text_field<&SyncContact::display_name>("displayName"),
    flag_field<&SyncContact::display_name_custom>("displayNameCustom"),
    text_field<&SyncContact::email>("email"),
    text_field<&SyncContact::phone>("phone"),
    text_field<&SyncContact::address>("address"),
    text_field<&SyncContact::postal_code>("postalCode"),
    text_field<&SyncContact::country_name>("countryName"),
    text_field<&SyncContact::country_code>("countryCode"),
    text_field<&SyncContact::company>("company"),
    text_field<&SyncContact::job_title>("jobTitle"),
    text_field<&SyncContact::birthday>("birthday"),
    text_field<&SyncContact::language>("language"),
    text_field<&SyncContact::language_code>("languageCode"),
    text_field<&SyncContact::currency_code>("currencyCode"),
    text_field<&SyncContact::tax_number>("taxNumber"),
    text_field<&SyncContact::lead_source>("leadSource"),
    text_field<&SyncContact::consent>("consent"),
    text_field<&SyncContact::notes>("notes"),
    text_field<&SyncContact::telegram_username>("telegramUsername"),
    text_field<&SyncContact::telegram_user_id>("telegramUserId"),
    text_field<&SyncContact::contact_type>("contactType"),
    kPaymentTerms,
    flag_field<&SyncContact::is_incomplete>("isIncomplete"),
    {"variables", true, nullptr, &open_variables, "an object"},
}};

// The array form lists "paymentTermsDays" like every other value, so it is required there.
const std::array<FieldRule<SyncContact>, 26> kContactArrayRules = [] {
    auto rules = kContactRules;
    rules[23].required = true;
    return rules;
}();

// Custom values by key; a key repeated here keeps its later member.
class VariablesFrame : public Frame {
  public:
    explicit VariablesFrame(SyncVariables& variables) : variables_(variables) {}
    void key(std::string& name) override { key_ = std::move(name); }
    void scalar(Scalar&) override { refuse(); }
    std::unique_ptr<Frame> open(bool object) override {
        SyncVariable& variable = variables_[key_];
        variable = SyncVariable{};
        std::string where = "custom value \"" + key_ + "\"";
        if (object) return std::make_unique<ObjectFrame<SyncVariable>>(variable, kVariableRules, std::move(where));
        return std::make_unique<ArrayFrame<SyncVariable>>(variable, kVariableRules, std::move(where));
    }

  private:
    [[noreturn]] void refuse() const { fault("custom value \"" + key_ + "\" must be an object or an array"); }

    SyncVariables& variables_;
    std::string key_;
};

std::unique_ptr<Frame> open_variables(SyncContact& c, bool object) {
    if (!object) return nullptr;
    return std::make_unique<VariablesFrame>(c.variables);
}

std::unique_ptr<Frame> open_options(SyncVariable& v, bool object) {
    if (object) return nullptr;
    return std::make_unique<TextListFrame>(v.options, "options");
}

std::unique_ptr<Frame> open_contact(SnapshotEntry& e, bool object) {
    if (object) return std::make_unique<ObjectFrame<SyncContact>>(e.contact, kContactRules, "\"contact\"");
    return std::make_unique<ArrayFrame<SyncContact>>(e.contact, kContactArrayRules, "\"contact\"");
}

bool read_state(SnapshotEntry& e, Scalar& v) {
    if (v.kind != Scalar::Kind::text) return false;
    const auto state = state_from_word(*v.text);
    if (!state) return false;
    e.state = *state;
    return true;
}

const std::array<FieldRule<SnapshotEntry>, 6> kEntryRules{{
    text_field<&SnapshotEntry::local_id>("localId"),
    text_field<&SnapshotEntry::sync_id>("syncId"),
    text_field<&SnapshotEntry::source_app>("sourceApp"),
    {"updatedAt", true, &read_int64<&SnapshotEntry::updated_at>, nullptr, "a 64-bit integer"},
    {"state", true, &read_state, nullptr, "\"active\", \"archived\" or \"deleted\""},
    {"contact", true, nullptr, &open_contact, "an object or an array"},
}};

bool read_version(Snapshot& s, Scalar& v) {
    const auto number = v.as_int64();
    if (!number || *number < 0 || *number > 255) return false;
    s.version = static_cast<std::uint8_t>(*number);
    return true;
}

std::unique_ptr<Frame> open_entries(Snapshot& s, bool object) {
    if (object) return nullptr;
    return std::make_unique<ListFrame<SnapshotEntry>>(s.entries, kEntryRules, "entry");
}

const std::array<FieldRule<Snapshot>, 3> kSnapshotRules{{
    {"version", true, &read_version, nullptr, "an integer from 0 to 255"},
    text_field<&Snapshot::app_id>("appId"),
    {"entries", true, nullptr, &open_entries, "an array"},
}};

// How far a document read in pieces has been read, so that its entries can foretell how many there will be.
struct ReadProgress {
    std::uint64_t expected_bytes = 0;
    std::uint64_t read_bytes = 0;
};

// The entries of a document read in pieces. When they outgrow their room, the room made is what the part read so
// far foretells for the whole document (a little over it), never less than twice the entries so far: an entry is
// large, and moving all of them each time the room doubles costs about as much as reading them. Nor more than
// eight times as many, so that a document whose first part is unlike the rest never asks for far too much.
class GrowingEntryList : public ListFrame<SnapshotEntry> {
  public:
    GrowingEntryList(std::vector<SnapshotEntry>& list, const ReadProgress& progress)
        : ListFrame(list, kEntryRules, "entry"), list_(list), progress_(progress) {}

    std::unique_ptr<Frame> open(bool object) override {
        if (object && list_.size() == list_.capacity() && progress_.read_bytes > 0) {
            const std::size_t held = list_.size();
            const double foretold = static_cast<double>(held + 1) * static_cast<double>(progress_.expected_bytes) /
                                    static_cast<double>(progress_.read_bytes);
            const double room = std::clamp(foretold * 1.05 + 16, 2.0 * static_cast<double>(held) + 1,
                                           8.0 * static_cast<double>(held) + 1024);
            list_.reserve(static_cast<std::size_t>(room));
        }
        return ListFrame::open(object);
    }

  private:
    std::vector<SnapshotEntry>& list_;
    const ReadProgress& progress_;
};

// A snapshot being read in pieces, with how far it has been read.
struct SnapshotInProgress {
    Snapshot snapshot;
    ReadProgress progress;
};

bool read_version_in_progress(SnapshotInProgress& s, Scalar& v) {
    return read_version(s.snapshot, v);
}

bool read_app_id_in_progress(SnapshotInProgress& s, Scalar& v) {
    return read_text<&Snapshot::app_id>(s.snapshot, v);
}

std::unique_ptr<Frame> open_growing_entries(SnapshotInProgress& s, bool object) {
    if (object) return nullptr;
    return std::make_unique<GrowingEntryList>(s.snapshot.entries, s.progress);
}

const std::array<FieldRule<SnapshotInProgress>, 3> kSnapshotInProgressRules{{
    {"version", true, &read_version_in_progress, nullptr, "an integer from 0 to 255"},
    {"appId", true, &read_app_id_in_progress, nullptr, "a string"},
    {"entries", true, nullptr, &open_growing_entries, "an array"},
}};

// The entries read one at a time and packed once each has closed, so that only one is ever held as a record.
class PackedListFrame : public Frame {
  public:
    explicit PackedListFrame(PackedEntries& list) : list_(list) {}
    ~PackedListFrame() override = default;

    void key(std::string&) override { fault("an array holds no keys"); }
    void scalar(Scalar&) override { refuse(); }
    std::unique_ptr<Frame> open(bool object) override {
        if (!object) refuse();
        flush();
        entry_ = SnapshotEntry{};
        pending_ = true;
        ++count_;
        return std::make_unique<ObjectFrame<SnapshotEntry>>(entry_, kEntryRules, "entry " + std::to_string(count_));
    }
    void close() override { flush(); }

  private:
    // The entry before has closed whole by the time the next one opens or the array ends.
    void flush() {
        if (pending_) list_.add(entry_);
        pending_ = false;
    }
    [[noreturn]] void refuse() const { fault("entry " + std::to_string(count_ + 1) + " must be an object"); }

    PackedEntries& list_;
    SnapshotEntry entry_;
    bool pending_ = false;
    std::size_t count_ = 0;
};

bool read_packed_version(PackedSnapshot& s, Scalar& v) {
    const auto number = v.as_int64();
    if (!number || *number < 0 || *number > 255) return false;
    s.version = static_cast<std::uint8_t>(*number);
    return true;
}

std::unique_ptr<Frame> open_packed_entries(PackedSnapshot& s, bool object) {
    if (object) return nullptr;
    return std::make_unique<PackedListFrame>(s.entries);
}

const std::array<FieldRule<PackedSnapshot>, 3> kPackedSnapshotRules{{
    {"version", true, &read_packed_version, nullptr, "an integer from 0 to 255"},
    text_field<&PackedSnapshot::app_id>("appId"),
    {"entries", true, nullptr, &open_packed_entries, "an array"},
}};

} // namespace

PackedSnapshot parse_packed_snapshot(const ReadPiece& read) {
    PackedSnapshot snapshot;
    snapshot.version = 0;
    RootFrame<PackedSnapshot> root(snapshot, kPackedSnapshotRules);
    parse_document(read, root);
    return snapshot;
}

Snapshot parse_snapshot(std::string_view text) {
    Snapshot snapshot;
    snapshot.version = 0;
    RootFrame<Snapshot> root(snapshot, kSnapshotRules);
    parse_document(text, root);
    return snapshot;
}

Snapshot parse_snapshot(const std::function<std::size_t(char* buffer, std::size_t size)>& read,
                        std::uint64_t expected_bytes) {
    // Without a length the foretold room is none, and the entries' room doubles.
    SnapshotInProgress reading;
    reading.snapshot.version = 0;
    reading.progress.expected_bytes = expected_bytes;
    const ReadPiece counted = [&](char* buffer, std::size_t size) {
        const std::size_t n = read(buffer, size);
        reading.progress.read_bytes += n;
        return n;
    };
    RootFrame<SnapshotInProgress> root(reading, kSnapshotInProgressRules);
    parse_document(counted, root);
    return std::move(reading.snapshot);
}

} // namespace quill::contactsync
