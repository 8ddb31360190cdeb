/*
 * Reads and writes two kinds of small JSON file: this program's preferences, and one on/off
 * setting for each pair of products. Reading runs the text through a rule table into a record,
 * with the retries of read_sync_record around it; writing lays out the text and replaces the whole
 * file. Broken preferences are reported to the caller, whereas a broken connection file merely
 * counts as not connected.
 */
#include "contactsync/sync_settings.h"

#include <array>
#include <future>

#include "commands/errors.h"
#include "contactsync/companion_apps.h"
#include "contactsync/json_frames.h"
#include "contactsync/pretty_writer.h"
#include "contactsync/sync_files.h"
#include "contactsync/sync_folder.h"

namespace quill::contactsync {

namespace {

using namespace detail;

// Answers false for a value that is not text or is neither known word, leaving the mode as it was.
bool read_mode(Preferences& p, Scalar& v) {
    if (v.kind != Scalar::Kind::text) return false;
    if (*v.text == "manual")
        p.mode = ContactSyncMode::manual;
    else if (*v.text == "live")
        p.mode = ContactSyncMode::live;
    else
        return false;
    return true;
}

const std::array<FieldRule<Preferences>, 2> kPreferenceRules{{
    {"mode", true, &read_mode, nullptr, "\"manual\" or \"live\""},
    {"lastSyncAt", false, &read_optional_int64<&Preferences::last_sync_at>, nullptr, "an integer or null"},
}};

const std::array<FieldRule<ConnectionSetting>, 1> kConnectionRules{{
    flag_field<&ConnectionSetting::enabled>("enabled"),
}};

std::string_view mode_word(ContactSyncMode mode) {
    return mode == ContactSyncMode::live ? "live" : "manual";
}

std::string preferences_text(const Preferences& p) {
    std::string out;
    PrettyWriter w(out);
    w.begin_object();
    w.key("mode");
    w.text(mode_word(p.mode));
    w.key("lastSyncAt");
    // The key is written even without a time, as null, which the rule for "lastSyncAt" accepts
    // when the file is read back.
    if (p.last_sync_at)
        w.integer(*p.last_sync_at);
    else
        w.null();
    w.end_object();
    return out;
}

} // namespace

Preferences parse_preferences(std::string_view text) {
    Preferences p;
    RootFrame<Preferences> root(p, kPreferenceRules);
    parse_document(text, root);
    return p;
}

ConnectionSetting parse_connection_setting(std::string_view text) {
    ConnectionSetting c;
    RootFrame<ConnectionSetting> root(c, kConnectionRules);
    parse_document(text, root);
    return c;
}

std::filesystem::path settings_file_path() {
    return contact_sync_root() / "settings" / (std::string(kOwnAppKey) + ".json");
}

std::filesystem::path connection_file_path(std::string_view a, std::string_view b) {
    // std::string_view compares bytes as unsigned characters, a key that begins the other being the smaller.
    const auto [low, high] = a <= b ? std::pair(a, b) : std::pair(b, a);
    // Ordering the keys gives both products of a pair the same file: "b" with "a" and "a" with "b"
    // both lead to a--b.json.
    return contact_sync_root() / "connections" / (std::string(low) + "--" + std::string(high) + ".json");
}

Preferences read_contact_sync_preferences(SyncFileSystem& fs) {
    // The defaults stand in only for a missing file; an unreadable or invalid one throws, so a
    // caller that changes one field does not overwrite the rest with defaults.
    return read_sync_record<Preferences>(settings_file_path(), &parse_preferences, fs).value_or(Preferences{});
}

void write_contact_sync_preferences(const std::filesystem::path& path, const Preferences& preferences,
                                    SyncFileSystem& fs) {
    write_sync_file(path, preferences_text(preferences), fs);
}

bool read_connection_setting(std::string_view a, std::string_view b) {
    try {
        const auto setting = read_sync_record<ConnectionSetting>(connection_file_path(a, b), &parse_connection_setting);
        // An absent file gives an empty optional, which counts as not connected just like a stored
        // false.
        return setting && setting->enabled;
    } catch (const commands::UserError&) {
        return false;
    }
}

void write_connection_setting(std::string_view a, std::string_view b, const ConnectionSetting& setting) {
    std::string out;
    PrettyWriter w(out);
    w.begin_object();
    w.key("enabled");
    w.boolean(setting.enabled);
    w.end_object();
    write_sync_file(connection_file_path(a, b), out);
}

std::vector<std::string> enabled_peer_keys() {
    // Read side by side: a peer never connected has no file, which is only known after every attempt and pause.
    std::vector<std::future<bool>> enabled;
    // A missing file costs four attempts with three 5 ms pauses, about 15 ms; run one after
    // another, ten such peers would take 150 ms.
    for (const auto& peer : SYNC_PEERS)
        enabled.push_back(
            std::async(std::launch::async, [key = peer.key] { return read_connection_setting(kOwnAppKey, key); }));
    std::vector<std::string> keys;
    // Futures were added in peer order, so index i matches SYNC_PEERS[i] whichever read finishes
    // first.
    for (std::size_t i = 0; i < enabled.size(); ++i)
        if (enabled[i].get()) keys.emplace_back(SYNC_PEERS[i].key);
    return keys;
}

// The lock must be held from reading the preferences until they are written back; it does nothing
// between processes. It is not recursive, so a holder must not take it again.
std::mutex& preferences_lock() {
    static std::mutex lock;
    return lock;
}

} // namespace quill::contactsync
