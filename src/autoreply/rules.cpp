/*
 * Keeps reply rules as rows of auto_reply_rules, with the conditions, translations and attachment
 * ids as JSON text. A save first checks the input by itself, then its attachments against the
 * database, writes the row in a transaction and returns the rule as read back. Reading turns the
 * JSON columns into records and adds the rule's resources. Deleting a rule and saving one as
 * disabled also update the affected accounts before the commit, so both changes take effect
 * together.
 */
#include "autoreply/rules.h"

#include <algorithm>
#include <array>
#include <set>

#include "autoreply/resources.h"
#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "commands/json_writer.h"
#include "core/language.h"
#include "core/text.h"
#include "mail/outgoing_attachments.h"
#include "storage/database.h"
#include "storage/row_helpers.h"
#include "storage/row_reader.h"

namespace quill::autoreply {

namespace {

using commands::UserError;
using storage::or_fail;

constexpr std::string_view kNoRule = "The auto-reply rule no longer exists.";

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// Field and operator must be spelled exactly as listed. This matters because matching does not
// report unknown ones: an unknown field tests "" and an unknown operator acts as "contains".
bool is_valid_condition(const records::AutoReplyRuleCondition& c) {
    return is_one_of(c.field, {"subject", "body", "sender", "domain", "language"}) &&
           is_one_of(c.op, {"equals", "contains", "starts_with", "ends_with"}) && !text::is_blank(c.value);
}

// A non-object entry, a missing member and a member of another type all give "". The caller
// refuses that for a body and accepts it for a subject.
std::string member_text(const nlohmann::json& entry, const char* key) {
    if (!entry.is_object()) return {};
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return {};
    return std::string(text::trim_white_space(it->get<std::string>()));
}

// The translations keyed by normalised codes, each {"body", "subject"} trimmed; checks steps of the save.
nlohmann::json checked_translations(const nlohmann::json& given) {
    if (!given.is_object()) throw UserError("Add at least one translated reply.");
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [key, entry] : given.items()) {
        const auto code = core::normalize_language_code(key);
        if (!code) throw UserError("The reply language code '" + key + "' is not valid.");
        // The test uses the normalised code, so two differently written keys that normalise to the
        // same code are refused instead of the later one replacing the earlier.
        if (out.contains(*code)) throw UserError("The reply language '" + *code + "' was added more than once.");
        std::string subject = member_text(entry, "subject");
        std::string body = member_text(entry, "body");
        // member_text has already trimmed the body, so one of white space only is empty here too.
        if (body.empty()) throw UserError("Enter a reply message for " + *code + ", or remove that language.");
        out[*code] = {{"body", std::move(body)}, {"subject", std::move(subject)}};
    }
    // An empty object passes the first test and skips the loop, so it is caught here.
    if (out.empty()) throw UserError("Add at least one reply language.");
    return out;
}

// The values of a rule that are changed before they are stored. Match mode, priority and the
// enabled flag are written straight from the input.
struct CheckedRule {
    std::string name;
    std::string default_language;
    std::string conditions_json;
    std::string translations_json;
    std::string attachments_json;
    std::string note_template;
};

// The first failed check throws, so the order of the checks decides which message the user sees.
// Nothing here touches the database, so a refused rule leaves it as it was.
CheckedRule check_rule(const records::SaveAutoReplyRuleInput& in) {
    CheckedRule r;
    r.name = std::string(text::trim_white_space(in.name));
    if (r.name.empty() || in.conditions.empty()) throw UserError("Enter a rule name and at least one condition.");
    if (in.match_mode != "all" && in.match_mode != "any")
        throw UserError("Choose whether all or any rule conditions must match.");
    // Both ends are allowed: 0 and 10000 pass, -1 and 10001 do not.
    if (in.priority < 0 || in.priority > 10000) throw UserError("Rule priority must be between 0 and 10000.");
    if (!std::all_of(in.conditions.begin(), in.conditions.end(), is_valid_condition))
        throw UserError("Every rule condition must have a supported field, operator, and value.");
    const auto language = core::normalize_language_code(in.default_language);
    if (!language) throw UserError("Enter a valid default language code, such as en, fr, or pt-BR.");
    r.default_language = *language;
    const nlohmann::json translations = checked_translations(in.translations);
    // Both sides have gone through normalize_language_code, so an exact key lookup is enough.
    if (!translations.contains(r.default_language))
        throw UserError("The default reply language must be one of the configured reply languages.");
    // An exception from writing the JSON becomes a UserError, like the failures of the other
    // checks.
    try {
        r.conditions_json = commands::to_json_text(in.conditions);
        r.translations_json = commands::to_json_text(translations);
        r.attachments_json = commands::to_json_text(in.attachment_resource_ids);
    } catch (const std::exception& e) {
        throw UserError(e.what());
    }
    r.note_template = std::string(text::trim_white_space(in.note_template));
    return r;
}

// The selected attachments must be the rule's own, each once, and small enough to go out together.
void check_attachments(storage::Connection& db, const records::SaveAutoReplyRuleInput& in) {
    const auto& ids = in.attachment_resource_ids;
    // A rule that is not stored yet has no id, so no resource can belong to it. Past this block
    // in.id is set, which the loop below relies on.
    if (!in.id) {
        if (!ids.empty()) throw UserError("Save the rule before adding reply attachments.");
        return;
    }
    // The set drops repeats: ids 4, 7, 4 leave two members against three ids, so the selection is
    // refused. A repeated id would also count its size twice in the total.
    if (std::set<std::int64_t>(ids.begin(), ids.end()).size() != ids.size())
        throw UserError("A rule attachment was selected more than once.");
    std::int64_t total = 0;
    for (const std::int64_t id : ids) {
        // Another rule's attachment, or a disabled one, is refused just like an id that does not
        // exist.
        const bool available = or_fail("Unable to validate a rule attachment: ",
                                       [&] { return rule_attachment_available(db, id, *in.id); });
        if (!available) throw UserError("One or more selected rule attachments are missing or unavailable.");
        // Adds the size recorded in the row; the stored copy is not measured here. A negative
        // recorded size counts as 0, so that it cannot lower the total and let too large a
        // selection through.
        total += or_fail("Unable to validate a rule attachment: ", [&] {
            auto s = db.prepare("SELECT size_bytes FROM auto_reply_resources WHERE id = ?1");
            s.bind(1, id);
            return s.step() ? std::max<std::int64_t>(s.column<std::int64_t>(0), 0) : std::int64_t{0};
        });
    }
    // Every reply of the rule would otherwise fail at the send, after its claim, for good.
    if (total > static_cast<std::int64_t>(mail::kMaxAttachmentsTotalBytes))
        throw UserError("Email attachments exceed the 25 MB total limit.");
}

// Updates the rule when the input has an id and inserts a new one otherwise, returning the rule's
// id in both cases. The caller owns the transaction and must commit it.
std::int64_t write_rule(storage::Connection& db, const records::SaveAutoReplyRuleInput& in, const CheckedRule& r) {
    if (in.id) {
        or_fail("Unable to update the auto-reply rule: ", [&] {
            // The values are bound by placeholder number, so the id comes first as ?1 although it
            // stands last in the SQL.
            db.prepare("UPDATE auto_reply_rules SET name = ?2, priority = ?3, match_mode = ?4, conditions_json = ?5, "
                       "translations_json = ?6, default_language = ?7, note_template = ?8, "
                       "attachment_resource_ids_json = ?9, enabled = ?10, updated_at = CURRENT_TIMESTAMP "
                       "WHERE id = ?1")
                .bind_all(*in.id, r.name, in.priority, in.match_mode, r.conditions_json, r.translations_json,
                          r.default_language, r.note_template, r.attachments_json, in.enabled)
                .run();
        });
        // An UPDATE that finds no row is not an error in SQLite, so the change count is what shows
        // that the rule is gone. A row saved with the same values still counts as changed. Read
        // the count before any other write on this connection.
        if (db.changes() == 0) throw UserError(std::string(kNoRule));
        return *in.id;
    }
    return or_fail("Unable to save the auto-reply rule: ", [&] {
        db.prepare("INSERT INTO auto_reply_rules (name, priority, match_mode, conditions_json, translations_json, "
                   "default_language, note_template, attachment_resource_ids_json, enabled) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
            .bind_all(r.name, in.priority, in.match_mode, r.conditions_json, r.translations_json, r.default_language,
                      r.note_template, r.attachments_json, in.enabled)
            .run();
        // SQLite keeps this value per connection, so it must be read before another insert runs on
        // it.
        return db.last_insert_rowid();
    });
}

// The pointer lets or_fail hand the transaction out; the caller must keep it until the commit.
std::unique_ptr<storage::Transaction> begin(storage::Connection& db, std::string_view action) {
    return or_fail(action, [&] { return std::make_unique<storage::Transaction>(db); });
}

// The columns that hold JSON are read here, after the ones the record reads as they are.
records::AutoReplyRule read_rule_row(const storage::Row& row) {
    auto r = records::AutoReplyRule::record_spec().read_row(row);
    auto conditions = records::rule_conditions_from_stored(row.get<std::string>("conditions_json"));
    r.conditions = std::move(conditions.conditions);
    // The mark must travel with the rule: an empty condition list alone would match every message
    // in mode "all", while rule_matches_message refuses a marked rule first.
    r.conditions_unreadable = conditions.unreadable;
    r.translations = records::rule_translations_from_stored(row.get<std::string>("translations_json"));
    r.attachment_resource_ids = records::resource_ids_from_stored(row.get<std::string>("attachment_resource_ids_json"));
    return r;
}

} // namespace

records::AutoReplyRule read_auto_reply_rule(const std::filesystem::path& database, std::int64_t rule_id) {
    records::AutoReplyRule rule;
    {
        auto db = storage::open_database(database);
        try {
            rule = storage::read_one_by_id(db,
                                           "SELECT id, name, priority, match_mode, conditions_json, translations_json, "
                                           "default_language, note_template, attachment_resource_ids_json, enabled, "
                                           "created_at, updated_at FROM auto_reply_rules WHERE id = ?1",
                                           rule_id, read_rule_row);
        } catch (const storage::SqliteError& e) {
            // Separates a rule that does not exist, which the user is told about plainly, from a
            // real database failure, which keeps its own text.
            if (e.what() == storage::kNoRow) throw UserError(std::string(kNoRule));
            throw storage::storage_failure("Unable to read the auto-reply rule: ", e.what());
        }
    }
    // Runs after the block above has closed its connection, because the resources are read by
    // database path and not through that connection.
    rule.resources = list_auto_reply_resources(database, "rule", rule_id);
    return rule;
}

std::vector<records::AutoReplyRule> list_auto_reply_rules(const std::filesystem::path& database) {
    std::vector<std::int64_t> ids;
    {
        auto db = storage::open_database(database);
        // Collects only the ids, in the final order; each rule is then read through
        // read_auto_reply_rule, so a listed rule has the same content as one read alone. Lower
        // priority numbers come first: 5 before 10.
        ids = storage::read_rows(db, "SELECT id FROM auto_reply_rules ORDER BY priority, name COLLATE NOCASE",
                                 {"Unable to prepare auto-reply rules: ", "Unable to read auto-reply rules: ",
                                  "Unable to read an auto-reply rule: "},
                                 [](const storage::Row& row) { return row.get<std::int64_t>("id"); });
    }
    std::vector<records::AutoReplyRule> rules;
    rules.reserve(ids.size());
    for (const std::int64_t id : ids)
        rules.push_back(read_auto_reply_rule(database, id));
    return rules;
}

records::AutoReplyRule save_auto_reply_rule(const std::filesystem::path& database,
                                            const records::SaveAutoReplyRuleInput& input) {
    const CheckedRule checked = check_rule(input);
    std::int64_t id = 0;
    {
        auto db = storage::open_database(database);
        // Runs before the transaction begins, so a refused selection throws with nothing written.
        check_attachments(db, input);
        auto tx = begin(db, "Unable to prepare the auto-reply rule: ");
        id = write_rule(db, input, checked);
        // Saving a rule as enabled cannot take an account's last enabled rule away, so only a
        // disabled save needs this. It must follow write_rule, since its query looks at the new
        // enabled value.
        if (!input.enabled) disable_accounts_without_rules(db);
        or_fail("Unable to finish saving the auto-reply rule: ", [&] { tx->commit(); });
    }
    // Reading back gives the caller the stored form, with trimmed texts, normalised codes and the
    // timestamps set by the database.
    return read_auto_reply_rule(database, id);
}

void delete_auto_reply_rule(const std::filesystem::path& database, std::int64_t rule_id) {
    // The resources go first, while the rule still exists. A failure here throws before the rule
    // is touched, so the rule stays and the deletion can be run again for the resources that are
    // left.
    delete_owner_resources(database, "rule", rule_id);
    auto db = storage::open_database(database);
    auto tx = begin(db, "Unable to prepare rule deletion: ");
    storage::delete_by_id(db, "DELETE FROM auto_reply_rules WHERE id = ?1", rule_id,
                          "Unable to delete the auto-reply rule: ");
    // Must follow the delete, or the rule would still count as an enabled one for its accounts.
    disable_accounts_without_rules(db);
    or_fail("Unable to finish rule deletion: ", [&] { tx->commit(); });
}

// The inner join ignores assignments whose rule row is gone. An account assigned a disabled rule 3
// and a deleted rule 5 is therefore turned off, while one further enabled rule keeps it on.
// Accounts in another mode, or already off, are left alone and keep their updated_at.
void disable_accounts_without_rules(storage::Connection& db) {
    or_fail("Unable to update affected auto-reply accounts: ", [&] {
        db.exec("UPDATE auto_reply_account_settings SET mode = 'off', enabled = 0, updated_at = CURRENT_TIMESTAMP "
                "WHERE mode = 'rule' AND enabled = 1 AND NOT EXISTS (SELECT 1 FROM auto_reply_account_rules ar "
                "JOIN auto_reply_rules r ON r.id = ar.rule_id "
                "WHERE ar.smtp_account_id = auto_reply_account_settings.smtp_account_id AND r.enabled <> 0)");
    });
}

// Owner, kind and enabled state are tested in the same query as the id, so any mismatch simply
// yields no row and false.
bool rule_attachment_available(storage::Connection& db, std::int64_t resource_id, std::int64_t rule_id) {
    auto s = db.prepare("SELECT 1 FROM auto_reply_resources WHERE id = ?1 AND owner_type = 'rule' AND owner_id = ?2 "
                        "AND kind = 'attachment' AND enabled = 1");
    s.bind_all(resource_id, rule_id);
    return s.step();
}

} // namespace quill::autoreply
