// The schema part of the start-up sequence. There is no version number: every start runs every step, and each step
// finds its work done on a current file.
#include <cstdio>
#include <optional>
#include <span>

#include <nlohmann/json.hpp>

#include "storage/contact_pages.h"
#include "storage/contact_summaries.h"
#include "storage/migrations.h"
#include "storage/row.h"

namespace quill::storage {
namespace {

void add_columns(Connection& db, std::span<const schema::AddColumn> columns) {
    for (const auto& column : columns)
        add_column_if_missing(db, column);
}

// The stored CREATE TABLE text of a table, read by one of the two probes.
std::string stored_definition(Connection& db, std::string_view probe, std::string_view prefix) {
    std::string sql;
    run_step(prefix, [&] {
        auto query = db.prepare(probe);
        if (!query.step() || query.is_null(0)) throw SqliteError(1, "the table definition is missing");
        sql = query.column<std::string>(0);
    });
    return sql;
}

// A rebuild script stops at its first failure with its transaction open; end it before reporting, so the table
// stays in its old form whatever the caller does with the connection.
void run_rebuild(Connection& db, std::string_view script, std::string_view prefix) {
    try {
        db.exec(script);
    } catch (const SqliteError& e) {
        if (db.in_transaction()) {
            try {
                db.exec("ROLLBACK");
            } catch (const SqliteError&) {
                // Closing the connection rolls back what is left.
            }
        }
        throw DatabaseError(std::string(prefix) + e.what());
    }
}

void rebuild_usage_events(Connection& db) {
    const std::string sql =
        stored_definition(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'smtp_usage_events'",
                          "Unable to inspect SMTP usage storage: ");
    if (sql.find("'individual'") != std::string::npos) return;
    run_rebuild(db, schema::kUsageEventsRebuild, "Unable to update SMTP usage storage: ");
}

void rebuild_contacts(Connection& db) {
    std::string sql = stored_definition(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'contacts'",
                                        "Unable to inspect the contacts schema: ");
    for (char& c : sql) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    if (sql.find("EMAIL TEXT NOT NULL UNIQUE") == std::string::npos) return;
    run_rebuild(db, schema::kContactsRebuild, "Unable to migrate contacts for incomplete imports: ");
}

void rebuild_incoming_emails(Connection& db) {
    const std::string sql =
        stored_definition(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'incoming_emails'",
                          "Unable to inspect the inbox schema: ");
    if (sql.find("uid_validity") != std::string::npos) return;
    run_rebuild(db, schema::kIncomingEmailsRebuild, "Unable to migrate the inbox cache: ");
}

bool holds_footer_texts(const std::string& text) {
    const auto footers = nlohmann::json::parse(text, nullptr, false);
    if (footers.is_discarded() || !footers.is_object() || footers.empty()) return false;
    for (const auto& [key, value] : footers.items()) {
        if (!value.is_string()) return false;
    }
    return true;
}

// Older files kept the footer in three columns; the JSON map replaces them and is filled from them once.
void migrate_footers(Connection& db) {
    std::string current, en, ms, zh_cn;
    run_step("Unable to inspect unsubscribe footer languages: ", [&] {
        auto query = db.prepare("SELECT unsubscribe_footers_json,unsubscribe_footer_en,unsubscribe_footer_ms,"
                                "unsubscribe_footer_zh_cn FROM settings WHERE id=1");
        const Row row(query);
        if (!query.step()) throw SqliteError(1, "the settings row is missing");
        // Read leniently: a damaged footer of an old file must not stop the program from starting.
        const auto text = [&row](std::string_view name) {
            return row.is_null(name) ? std::string() : row.get<std::string>(name);
        };
        current = text("unsubscribe_footers_json");
        en = text("unsubscribe_footer_en");
        ms = text("unsubscribe_footer_ms");
        zh_cn = text("unsubscribe_footer_zh_cn");
    });
    if (holds_footer_texts(current)) return;
    std::string footers;
    try {
        nlohmann::ordered_json built = nlohmann::ordered_json::object();
        built["en"] = en;
        built["ms"] = ms;
        built["zh-CN"] = zh_cn;
        footers = built.dump();
    } catch (const nlohmann::json::exception& e) {
        throw DatabaseError(std::string("Unable to migrate unsubscribe footer languages: ") + e.what());
    }
    run_step("Unable to save migrated unsubscribe footer languages: ",
             [&] { db.prepare("UPDATE settings SET unsubscribe_footers_json=?1 WHERE id=1").bind(1, footers).run(); });
}

} // namespace

void add_column_if_missing(Connection& db, const schema::AddColumn& column) {
    const std::string table(column.table);
    std::optional<Statement> info;
    run_step("Unable to inspect the " + table + " schema: ",
             [&] { info.emplace(db.prepare("PRAGMA table_info(" + table + ")")); });
    bool found = false;
    run_step("Unable to inspect " + table + " columns: ", [&] {
        while (!found && info->step()) {
            // Exact, byte-for-byte: a column differing only in case is another name here.
            if (!info->is_null(1) && info->column<std::string>(1) == column.column) found = true;
        }
    });
    info.reset(); // no statement of the table may be pending while it is altered
    if (found) return;
    const std::string column_name(column.column);
    run_step("Unable to add " + table + "." + column_name + ": ", [&] {
        db.exec("ALTER TABLE " + table + " ADD COLUMN " + column_name + " " + std::string(column.declaration));
    });
}

void migrate_schema(Connection& db) {
    run_step("Unable to initialize the Quillstone database: ", [&] { db.exec(schema::kCreationScript); });
    rebuild_usage_events(db);
    add_columns(db, schema::kContactColumns);
    rebuild_contacts(db);
    run_step("Unable to finalize the contact schema: ", [&] { db.exec(schema::kContactFinalize); });
    add_columns(db, schema::kAccountColumns);
    run_step("Unable to initialize IMAP account ordering: ", [&] { db.exec(schema::kImapOrdering); });
    add_columns(db, schema::kInboxColumns);
    rebuild_incoming_emails(db);
    run_step("Unable to finalize the inbox schema: ", [&] { db.exec(schema::kInboxScript); });
    add_columns(db, schema::kCampaignColumns);
    add_columns(db, schema::kDeliveryAndTemplateColumns);
    add_columns(db, schema::kSettingsColumns);
    migrate_footers(db);
    add_columns(db, schema::kSettingsAutoReplyColumns);
    add_columns(db, schema::kAutoReplyHistoryColumns);
    add_columns(db, schema::kSettingsAgreementColumns);
    run_step("Unable to create scheduling indexes: ", [&] { db.exec(schema::kSchedulingIndexes); });
    keep_usage_counters(db);
    ensure_contact_summaries(db);
    ensure_contact_pages(db);
}

void create_bridge_tables(Connection& db) {
    for (const auto script : {schema::kBridgeTables, schema::kBridgeSelectedAccounts}) {
        try {
            db.exec(script);
        } catch (const SqliteError& e) {
            // The bridge reports only its short code; the cause still has to reach someone.
            std::fprintf(stderr, "Unable to create the email bridge tables: %s\n", e.what());
            throw DatabaseError("quil.storage");
        }
    }
}

void recover_interrupted_work(Connection& db) {
    run_step("Unable to recover interrupted campaigns: ", [&] {
        db.exec("UPDATE campaigns SET status = 'paused', updated_at = CURRENT_TIMESTAMP WHERE status = 'running'");
    });
    run_step("Unable to recover interrupted deliveries: ", [&] {
        // Every delivery belongs to a campaign; naming them lets the (campaign_id, status) index find the few
        // rows instead of scanning every delivery ever made.
        db.exec("UPDATE deliveries SET status = 'pending', updated_at = CURRENT_TIMESTAMP "
                "WHERE campaign_id IN (SELECT id FROM campaigns) AND status = 'sending'");
    });
}

} // namespace quill::storage
