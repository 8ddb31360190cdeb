// Counters of sends that the sending rules compare with limits: per account and UTC day (campaign deliveries, usage
// events, sibling-product sends) and per campaign and account (successful deliveries). Triggers on the counted rows
// keep them equal to the COUNTs they stand for at every moment, so a rule reads one row instead of counting rows
// that grow with every message. The step is its own: it (re)builds the counters whenever a trigger is missing, as
// on a file from before them or after a rebuild dropped a table's triggers.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "storage/migrations.h"

namespace quill::storage {
namespace {

constexpr std::string_view kCounterTables = "CREATE TABLE IF NOT EXISTS smtp_daily_usage (\n"
                                            "    smtp_account_id INTEGER NOT NULL,\n"
                                            "    usage_date TEXT NOT NULL,\n"
                                            "    campaign_sent INTEGER NOT NULL DEFAULT 0,\n"
                                            "    test_sent INTEGER NOT NULL DEFAULT 0,\n"
                                            "    vantrell_sent INTEGER NOT NULL DEFAULT 0,\n"
                                            "    PRIMARY KEY (smtp_account_id, usage_date)\n"
                                            ") WITHOUT ROWID;\n"
                                            "CREATE TABLE IF NOT EXISTS campaign_account_sends (\n"
                                            "    campaign_id INTEGER NOT NULL,\n"
                                            "    smtp_account_id INTEGER NOT NULL,\n"
                                            "    successful INTEGER NOT NULL DEFAULT 0,\n"
                                            "    PRIMARY KEY (campaign_id, smtp_account_id)\n"
                                            ") WITHOUT ROWID;\n";

// How one counted table moves the counters. In the texts, "{r}" stands for the row: NEW or OLD in a trigger. A row
// counts on the date that date() gives its time; a time date() cannot read never counts, as in the COUNTs.
struct CountedTable {
    std::string_view name, table, columns, counts, added, removed;
};

constexpr std::array<CountedTable, 3> kCountedTables = {{
    {"delivery", "deliveries", "campaign_id, smtp_account_id, status, sent_at",
     "{r}.status = 'successful' AND {r}.smtp_account_id IS NOT NULL",
     "INSERT INTO campaign_account_sends (campaign_id, smtp_account_id, successful) VALUES ({r}.campaign_id, "
     "{r}.smtp_account_id, 1) ON CONFLICT (campaign_id, smtp_account_id) DO UPDATE SET successful = successful + 1;\n"
     "INSERT INTO smtp_daily_usage (smtp_account_id, usage_date, campaign_sent) SELECT {r}.smtp_account_id, "
     "date({r}.sent_at), 1 WHERE date({r}.sent_at) IS NOT NULL ON CONFLICT (smtp_account_id, usage_date) DO UPDATE "
     "SET campaign_sent = campaign_sent + 1;\n",
     "UPDATE campaign_account_sends SET successful = successful - 1 WHERE campaign_id = {r}.campaign_id AND "
     "smtp_account_id = {r}.smtp_account_id;\n"
     "UPDATE smtp_daily_usage SET campaign_sent = campaign_sent - 1 WHERE smtp_account_id = {r}.smtp_account_id AND "
     "usage_date = date({r}.sent_at);\n"},
    {"usage_event", "smtp_usage_events", "smtp_account_id, created_at",
     "{r}.smtp_account_id IS NOT NULL AND date({r}.created_at) IS NOT NULL",
     "INSERT INTO smtp_daily_usage (smtp_account_id, usage_date, test_sent) VALUES ({r}.smtp_account_id, "
     "date({r}.created_at), 1) ON CONFLICT (smtp_account_id, usage_date) DO UPDATE SET test_sent = test_sent + 1;\n",
     "UPDATE smtp_daily_usage SET test_sent = test_sent - 1 WHERE smtp_account_id = {r}.smtp_account_id AND "
     "usage_date = date({r}.created_at);\n"},
    {"sibling", "integration_deliveries", "smtp_account_id, source_app, status, sent_at",
     "{r}.source_app = 'vantrell' AND {r}.status = 'successful' AND {r}.smtp_account_id IS NOT NULL AND "
     "date({r}.sent_at) IS NOT NULL",
     "INSERT INTO smtp_daily_usage (smtp_account_id, usage_date, vantrell_sent) VALUES ({r}.smtp_account_id, "
     "date({r}.sent_at), 1) ON CONFLICT (smtp_account_id, usage_date) DO UPDATE SET vantrell_sent = vantrell_sent + "
     "1;\n",
     "UPDATE smtp_daily_usage SET vantrell_sent = vantrell_sent - 1 WHERE smtp_account_id = {r}.smtp_account_id AND "
     "usage_date = date({r}.sent_at);\n"},
}};
constexpr std::size_t kTriggersPerTable = 4;

std::string for_row(std::string_view text, std::string_view row) {
    std::string out;
    for (std::size_t at = 0;;) {
        const auto found = text.find("{r}", at);
        out += text.substr(at, found == text.npos ? text.npos : found - at);
        if (found == text.npos) return out;
        out += row;
        at = found + 3;
    }
}

// An update is the old row leaving its counts and the new one entering its own; both triggers may fire.
std::string counter_triggers(const CountedTable& t) {
    const std::string prefix = "CREATE TRIGGER usage_counter_" + std::string(t.name);
    const std::string on = " ON " + std::string(t.table) + " WHEN ";
    const std::string update = " AFTER UPDATE OF " + std::string(t.columns);
    return prefix + "_insert AFTER INSERT" + on + for_row(t.counts, "NEW") + " BEGIN\n" + for_row(t.added, "NEW") +
           "END;\n" + prefix + "_delete AFTER DELETE" + on + for_row(t.counts, "OLD") + " BEGIN\n" +
           for_row(t.removed, "OLD") + "END;\n" + prefix + "_update_old" + update + on + for_row(t.counts, "OLD") +
           " BEGIN\n" + for_row(t.removed, "OLD") + "END;\n" + prefix + "_update_new" + update + on +
           for_row(t.counts, "NEW") + " BEGIN\n" + for_row(t.added, "NEW") + "END;\n";
}

// The counts as they stand, written in one pass over each table.
std::string counter_fill() {
    const auto where = [](std::size_t table, std::string_view alias) {
        return for_row(kCountedTables[table].counts, alias);
    };
    return "DELETE FROM smtp_daily_usage;\n"
           "DELETE FROM campaign_account_sends;\n"
           "INSERT INTO campaign_account_sends (campaign_id, smtp_account_id, successful) SELECT campaign_id, "
           "smtp_account_id, COUNT(*) FROM deliveries d WHERE " +
           where(0, "d") +
           " GROUP BY 1, 2;\n"
           "INSERT INTO smtp_daily_usage (smtp_account_id, usage_date, campaign_sent) SELECT smtp_account_id, "
           "date(sent_at), COUNT(*) FROM deliveries d WHERE " +
           where(0, "d") +
           " AND date(sent_at) IS NOT NULL GROUP BY 1, 2;\n"
           "INSERT INTO smtp_daily_usage (smtp_account_id, usage_date, test_sent) SELECT smtp_account_id, "
           "date(created_at), COUNT(*) FROM smtp_usage_events u WHERE " +
           where(1, "u") +
           " GROUP BY 1, 2 ON CONFLICT (smtp_account_id, usage_date) DO UPDATE SET test_sent = excluded.test_sent;\n"
           "INSERT INTO smtp_daily_usage (smtp_account_id, usage_date, vantrell_sent) SELECT smtp_account_id, "
           "date(sent_at), COUNT(*) FROM integration_deliveries i WHERE " +
           where(2, "i") +
           " GROUP BY 1, 2 ON CONFLICT (smtp_account_id, usage_date) DO UPDATE SET vantrell_sent = "
           "excluded.vantrell_sent;\n";
}

int counter_triggers_present(Connection& db) {
    auto query =
        db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'usage!_counter!_%' "
                   "ESCAPE '!'");
    query.step();
    return static_cast<int>(query.column<std::int64_t>(0));
}

} // namespace

void keep_usage_counters(Connection& db) {
    run_step("Unable to create the usage counters: ", [&] { db.exec(kCounterTables); });
    int present = 0;
    run_step("Unable to inspect the usage counters: ", [&] { present = counter_triggers_present(db); });
    if (present == static_cast<int>(kCountedTables.size() * kTriggersPerTable)) return;
    run_step("Unable to rebuild the usage counters: ", [&] {
        Transaction tx(db);
        std::vector<std::string> stale;
        {
            auto names = db.prepare("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                                    "'usage!_counter!_%' ESCAPE '!'");
            while (names.step())
                stale.push_back(names.column<std::string>(0));
        }
        for (const auto& name : stale)
            db.exec("DROP TRIGGER \"" + name + "\"");
        db.exec(counter_fill());
        for (const auto& table : kCountedTables)
            db.exec(counter_triggers(table));
        tx.commit();
    });
}

} // namespace quill::storage
