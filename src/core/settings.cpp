/*
 * Reads and saves the settings row with id 1, together with two things kept outside it:
 * integration credentials and the desktop's launch entry. A save validates first, then changes the
 * credentials, the launch entry and the row in that order, and finally reads everything back
 * through get_settings. These steps share no transaction and are not undone, so a Changes object
 * collects what has already happened and adds it to the sentence of a later failure. Stored JSON
 * that is damaged is replaced by defaults on reading rather than making the read fail.
 */
#include "core/settings.h"

#include <exception>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "commands/json_writer.h"
#include "core/autostart.h"
#include "core/language.h"
#include "core/settings_validation.h"
#include "records/stored_json.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "storage/row.h"
#include "storage/row_helpers.h"

namespace quill::core {

using records::AppSettings;

namespace {

using commands::UserError;

// build_app_settings fetches its columns by name, so this order is independent of kUpdateSettings:
// language comes first here but is ?14 there. A column read there must be listed here.
constexpr const char* kSelectSettings =
    "SELECT language, appearance, default_smtp_limit, verify_before_import, verify_before_send, delay_min_seconds, "
    "delay_max_seconds, max_retry_attempts, ai_provider, ai_model, background_mode, start_at_login, "
    "notifications_enabled, google_analytics_enabled, google_analytics_property_id, unsubscribe_monitoring_enabled, "
    "unsubscribe_footer_en, unsubscribe_footer_ms, unsubscribe_footer_zh_cn, auto_reply_process_existing_on_startup, "
    "off_hours_auto_reply_enabled, off_hours_business_days_json, off_hours_business_start, off_hours_business_end, "
    "off_hours_default_language, off_hours_replies_json, unsubscribe_footers_json, inbox_notifications_enabled, "
    "layout_theme FROM settings WHERE id = 1";

// The numbers follow the argument order in write_row, where in.language is the fourteenth value
// and so fills ?14. A column inserted in the middle shifts every later number, and both places
// must change together.
constexpr const char* kUpdateSettings =
    "UPDATE settings SET default_smtp_limit = ?1, verify_before_import = ?2, verify_before_send = ?3, "
    "delay_min_seconds = ?4, delay_max_seconds = ?5, max_retry_attempts = ?6, ai_provider = ?7, ai_model = ?8, "
    "background_mode = ?9, start_at_login = ?10, notifications_enabled = ?11, google_analytics_enabled = ?12, "
    "google_analytics_property_id = ?13, language = ?14, appearance = ?15, unsubscribe_monitoring_enabled = ?16, "
    "unsubscribe_footer_en = ?17, unsubscribe_footer_ms = ?18, unsubscribe_footer_zh_cn = ?19, "
    "auto_reply_process_existing_on_startup = ?20, off_hours_auto_reply_enabled = ?21, "
    "off_hours_business_days_json = ?22, off_hours_business_start = ?23, off_hours_business_end = ?24, "
    "off_hours_default_language = ?25, off_hours_replies_json = ?26, unsubscribe_footers_json = ?27, "
    "inbox_notifications_enabled = ?28, layout_theme = ?29, updated_at = CURRENT_TIMESTAMP WHERE id = 1";

// A stored JSON column read as T by the argument rules; none when the text is damaged or has another shape.
template <class T> std::optional<T> read_stored(const std::string& stored) {
    const auto document = records::parse_stored_json(stored);
    if (!document) return std::nullopt;
    try {
        // Goes through the same reader as command arguments, so well-formed JSON of the wrong
        // shape, such as an object where a list is expected, also gives none.
        return commands::read_argument<T>(*document);
    } catch (const commands::ArgumentError&) {
        return std::nullopt;
    }
}

// The columns that hold JSON or an older form are read here, after the ones the record reads as they are.
AppSettings build_app_settings(const storage::Row& row) {
    // Must come first: the footer fallback below reads the three legacy fields that this call
    // fills. That fallback applies only when the map cannot be read, so a readable but empty map
    // stays empty.
    auto s = AppSettings::record_spec().read_row(row);
    // A damaged list of business days falls back to the days 1 to 5.
    s.off_hours_business_days =
        read_stored<std::vector<std::int64_t>>(row.get<std::string>("off_hours_business_days_json"))
            .value_or(std::vector<std::int64_t>{1, 2, 3, 4, 5});
    // Codes are normalised again, so those an earlier rule stored lower-cased (zh-hant) read as zh-Hant.
    s.off_hours_default_language = normalized_or_stored(row.get<std::string>("off_hours_default_language"));
    // If both "zh-Hant" and "zh-hant" are stored, the first wins, because capitals sort before
    // small letters in the map. Unreadable text gives no replies at all.
    s.off_hours_replies = with_normalized_codes(
        read_stored<std::map<std::string, records::OffHoursReply>>(row.get<std::string>("off_hours_replies_json"))
            .value_or(std::map<std::string, records::OffHoursReply>{}));
    // A damaged footer map falls back to the three legacy columns it mirrors.
    s.unsubscribe_footers =
        read_stored<std::map<std::string, std::string>>(row.get<std::string>("unsubscribe_footers_json"))
            .value_or(std::map<std::string, std::string>{{"en", s.unsubscribe_footer_en},
                                                         {"ms", s.unsubscribe_footer_ms},
                                                         {"zh-CN", s.unsubscribe_footer_zh_cn}});
    return s;
}

// What a failing save had already changed, said after its sentence.
class Changes {
  public:
    // Call this only after a step has succeeded, with a clause that reads well in a
    // comma-separated list.
    void add(std::string change) { done_.push_back(std::move(change)); }

    // With nothing recorded the sentence goes out as it came. Otherwise "Unable to save settings:
    // disk I/O error" after a stored key becomes "Unable to save settings: disk I/O error. Already
    // changed: the AI API key was stored."
    [[noreturn]] void fail(std::string sentence) const {
        if (done_.empty()) throw UserError(sentence);
        if (sentence.empty() || sentence.back() != '.') sentence += '.';
        sentence += " Already changed: ";
        for (std::size_t i = 0; i < done_.size(); ++i)
            sentence += (i ? ", " : "") + done_[i];
        throw UserError(sentence + ".");
    }

  private:
    std::vector<std::string> done_;
};

void apply_credential(std::string_view user, const std::optional<std::string>& secret, bool clear,
                      std::string_view label, Changes& changes) {
    try {
        // Clearing wins over a new secret given in the same save; with neither, the stored
        // credential stays untouched.
        if (clear) {
            secrets::delete_integration_credential(user);
            changes.add("the " + std::string(label) + " was removed");
        } else if (secret) {
            secrets::store_integration_credential(user, *secret);
            changes.add("the " + std::string(label) + " was stored");
        }
    } catch (const UserError& e) {
        // The failing step is not in the list yet, since add() runs only after the store or delete
        // has returned; only earlier steps are named.
        changes.fail(e.sentence());
    }
}

// Recognises a missing entry by its wording, as the exception offers only text here. Lower-casing
// first lets "Not Found" match "not found".
bool describes_missing_entry(std::string description) {
    for (char& c : description)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return description.find("os error 2") != std::string::npos ||
           description.find("file specified") != std::string::npos ||
           description.find("not found") != std::string::npos;
}

// The stored choice; a row that cannot be read counts as off.
bool get_start_at_login(storage::Connection& db) {
    try {
        auto query = db.prepare("SELECT start_at_login FROM settings WHERE id = 1");
        // The column may be read only after step() has delivered a row, so the order of the two
        // operands matters; no row gives false.
        return query.step() && query.column<bool>(0);
    } catch (const std::exception&) {
        return false;
    }
}

void apply_start_at_login(StartAtLogin* facility, bool enabled, bool stored, Changes& changes) {
    // The launch entry follows the setting only when a save changes it, so an unrelated save never depends on the
    // desktop. Without a facility only switching off gets here, and there is no entry to remove.
    if (enabled == stored || !facility) return;
    try {
        facility->set_enabled(enabled);
    } catch (const std::exception& e) {
        // fail() does not return, so the lines below handle switching off only.
        if (enabled) changes.fail(std::string("Unable to enable startup launch: ") + e.what());
        // A missing launch entry is already the wanted state when switching off, so the save goes
        // on and nothing is recorded as changed.
        if (!describes_missing_entry(e.what()))
            changes.fail(std::string("Unable to disable startup launch: ") + e.what());
        return; // there was no entry, so nothing was switched
    }
    changes.add(enabled ? "start at log-in was switched on" : "start at log-in was switched off");
}

void write_row(storage::Connection& db, const records::SaveAppSettingsInput& in, const ValidatedSettings& v) {
    // Values come from `v` where validation produced its own form, such as the JSON texts, and
    // from `in` where the input is stored as sent. Taking one of the former from `in` would bypass
    // that form.
    db.prepare(kUpdateSettings)
        .bind_all(in.default_smtp_limit, in.verify_before_import, in.verify_before_send, in.delay_min_seconds,
                  in.delay_max_seconds, in.max_retry_attempts, in.ai_provider, v.ai_model, in.background_mode,
                  in.start_at_login, in.notifications_enabled, in.google_analytics_enabled,
                  v.google_analytics_property_id, in.language, in.appearance, in.unsubscribe_monitoring_enabled,
                  v.unsubscribe_footer_en, v.unsubscribe_footer_ms, v.unsubscribe_footer_zh_cn,
                  in.auto_reply_process_existing_on_startup, in.off_hours_auto_reply_enabled,
                  v.off_hours_business_days_json, v.off_hours_business_start, v.off_hours_business_end,
                  v.off_hours_default_language, v.off_hours_replies_json, v.unsubscribe_footers_json,
                  in.inbox_notifications_enabled, in.layout_theme)
        .run();
}

} // namespace

AppSettings get_settings(const std::filesystem::path& database_path) {
    storage::Connection db = storage::open_database(database_path);
    AppSettings settings;
    try {
        auto query = db.prepare(kSelectSettings);
        const storage::Row row(query);
        // Thrown inside the try so that a missing row gets the same "Unable to read settings"
        // prefix as a database error.
        if (!query.step()) throw storage::SqliteError(0, "the settings row is missing");
        settings = build_app_settings(row);
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to read settings: ") + e.what());
    }
    // The row has no columns for these two flags; they are asked of the secrets module on each
    // read, after the row has been read successfully.
    settings.ai_api_key_configured = secrets::integration_credential_status(secrets::kAiApiKeyUser);
    settings.google_analytics_credentials_configured =
        secrets::integration_credential_status(secrets::kGoogleAnalyticsUser);
    return settings;
}

// A null `start_at_login` means the desktop offers no such facility. Steps that can be refused
// without side effects come first; from the first credential on, each failure must go through
// `changes` so that the user learns what was already altered.
AppSettings save_settings(const std::filesystem::path& database_path, StartAtLogin* start_at_login,
                          const records::SaveAppSettingsInput& input) {
    // Runs before the database or a credential is touched, so input it throws on leaves everything
    // as it was.
    const ValidatedSettings validated = validate_settings(input);
    Changes changes;
    {
        // Opened before any credential changes, so a database that cannot be opened changes nothing.
        storage::Connection db = storage::open_database(database_path);
        // Read before write_row replaces it: afterwards the stored value would equal the input and
        // apply_start_at_login would see no change.
        const bool stored_start_at_login = get_start_at_login(db);
        // Must stay ahead of the credential steps, so this refusal leaves nothing half done. It
        // concerns only switching on: with the choice already stored as on, a save without the
        // facility still goes through.
        if (!start_at_login && input.start_at_login && !stored_start_at_login)
            throw UserError("Unable to enable startup launch: this desktop offers no start at log-in.");
        apply_credential(secrets::kAiApiKeyUser, validated.new_ai_api_key, input.clear_ai_api_key, "AI API key",
                         changes);
        apply_credential(secrets::kGoogleAnalyticsUser, validated.new_google_analytics_credentials,
                         input.clear_google_analytics_credentials, "Google service-account key", changes);
        apply_start_at_login(start_at_login, input.start_at_login, stored_start_at_login, changes);
        try {
            // Written last, so the new start_at_login value is stored only once the launch entry
            // has been dealt with. If the entry cannot be switched, the row keeps its old value
            // and the next save tries again.
            write_row(db, input, validated);
        } catch (const storage::SqliteError& e) {
            changes.fail(std::string("Unable to save settings: ") + e.what());
        }
    }
    // The block's connection is gone by now, and get_settings opens its own. The row is already
    // stored, so if reading it back fails, the message must list the save among the changes.
    changes.add("the settings were saved");
    try {
        return get_settings(database_path);
    } catch (const UserError& e) {
        changes.fail(e.sentence());
    }
}

// A narrow read that asks for no credential status, unlike get_settings.
StoredUnsubscribeSettings read_unsubscribe_settings(const std::filesystem::path& database_path) {
    auto db = storage::open_database(database_path);
    return storage::or_fail("Unable to read unsubscribe settings: ", [&] {
        return storage::read_one_by_id(
            db, "SELECT unsubscribe_monitoring_enabled, language, unsubscribe_footers_json FROM settings WHERE id = ?1",
            1, [](const storage::Row& row) {
                // The footers are handed on as the stored JSON text: not parsed, codes not
                // normalised and no fallback to the legacy columns, so the caller must allow for
                // damaged text.
                return StoredUnsubscribeSettings{row.get<bool>("unsubscribe_monitoring_enabled"),
                                                 row.get<std::string>("language"),
                                                 row.get<std::string>("unsubscribe_footers_json")};
            });
    });
}

} // namespace quill::core
