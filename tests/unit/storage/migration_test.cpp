/*
 * Writes database files in earlier or damaged states, runs init_database() on them and checks the
 * schema, the rows and the error sentences that come out. write_file() fills a file with plain
 * SQL, init_database() upgrades it, and a connection opened afterwards looks at the result. Three
 * tests start from the same kOlderFile, so a row changed there can alter the expected values of
 * each of them. Other tests damage a current file and start again, or compare the file before and
 * after a second start. Connections used to prepare a file are released before the start that is
 * tested.
 */
#include <gtest/gtest.h>

#include "schema_listing.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::storage {
namespace {

using quill::testing::dump;
using quill::testing::query_rows;
using quill::testing::query_text;
using quill::testing::schema_listing;
using quill::testing::TempFolder;

// A file as an older version left it: the old CHECK of the usage events, a unique mixed-case contact address,
// tables without the columns added since, a campaign whose list is missing from its lists, work interrupted
// while sending, and a user template that shares a starter template's name.
constexpr const char* kOlderFile = R"sql(
CREATE TABLE settings (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    default_smtp_limit INTEGER NOT NULL DEFAULT 500,
    verify_before_import INTEGER NOT NULL DEFAULT 1,
    verify_before_send INTEGER NOT NULL DEFAULT 1,
    delay_min_seconds INTEGER NOT NULL DEFAULT 30,
    delay_max_seconds INTEGER NOT NULL DEFAULT 90,
    max_retry_attempts INTEGER NOT NULL DEFAULT 3,
    unsubscribe_footer_en TEXT NOT NULL DEFAULT 'Reply STOP to stop receiving these emails.',
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO settings (id, default_smtp_limit, unsubscribe_footer_en) VALUES (1, 250, 'Say STOP.');
CREATE TABLE smtp_accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, provider TEXT NOT NULL DEFAULT 'custom',
    host TEXT NOT NULL, port INTEGER NOT NULL, security TEXT NOT NULL, username TEXT NOT NULL,
    from_email TEXT NOT NULL, from_name TEXT NOT NULL DEFAULT '', default_limit INTEGER NOT NULL DEFAULT 500,
    is_active INTEGER NOT NULL DEFAULT 1, is_verified INTEGER NOT NULL DEFAULT 0,
    verification_recipient TEXT NOT NULL, verification_code_hash TEXT, verification_expires_at TEXT,
    last_tested_at TEXT, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient)
    VALUES (4, 'Main', 'smtp.test', 587, 'starttls', 'u', 'a@test', 'a@test');
CREATE TABLE imap_accounts (
    smtp_account_id INTEGER PRIMARY KEY REFERENCES smtp_accounts(id) ON DELETE CASCADE, host TEXT NOT NULL,
    port INTEGER NOT NULL DEFAULT 993,
    security TEXT NOT NULL DEFAULT 'tls' CHECK (security IN ('tls', 'ssl', 'starttls')), username TEXT NOT NULL,
    mailbox TEXT NOT NULL DEFAULT 'INBOX', use_smtp_password INTEGER NOT NULL DEFAULT 1,
    enabled INTEGER NOT NULL DEFAULT 1, last_synced_at TEXT, last_error TEXT,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO imap_accounts (smtp_account_id, host, username) VALUES (4, 'imap.test', 'u');
CREATE TABLE incoming_emails (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    smtp_account_id INTEGER NOT NULL REFERENCES smtp_accounts(id) ON DELETE CASCADE,
    mailbox TEXT NOT NULL DEFAULT 'INBOX', uid INTEGER NOT NULL, message_id TEXT NOT NULL DEFAULT '',
    sender_name TEXT NOT NULL DEFAULT '', sender_email TEXT NOT NULL DEFAULT '', to_line TEXT NOT NULL DEFAULT '',
    cc_line TEXT NOT NULL DEFAULT '', subject TEXT NOT NULL DEFAULT '', received_at TEXT NOT NULL,
    snippet TEXT NOT NULL DEFAULT '', text_body TEXT NOT NULL DEFAULT '', html_body TEXT NOT NULL DEFAULT '',
    attachments_json TEXT NOT NULL DEFAULT '[]', is_read INTEGER NOT NULL DEFAULT 0,
    is_starred INTEGER NOT NULL DEFAULT 0, cached_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE (smtp_account_id, mailbox, uid)
);
INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at, subject) VALUES (1, 4, 9, '2024-05-01', 'Hi');
CREATE TABLE auto_reply_history (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    incoming_email_id INTEGER NOT NULL UNIQUE REFERENCES incoming_emails(id) ON DELETE CASCADE,
    smtp_account_id INTEGER NOT NULL REFERENCES smtp_accounts(id) ON DELETE CASCADE, mode TEXT NOT NULL,
    agent_id INTEGER, rule_id INTEGER, sender_email TEXT NOT NULL, subject TEXT NOT NULL DEFAULT '',
    action TEXT NOT NULL, status TEXT NOT NULL, reply_subject TEXT NOT NULL DEFAULT '',
    reply_body TEXT NOT NULL DEFAULT '', detail TEXT NOT NULL DEFAULT '',
    attachment_names_json TEXT NOT NULL DEFAULT '[]', created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    sent_at TEXT
);
CREATE TABLE email_lists (
    id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE,
    purpose TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO email_lists (id, name) VALUES (3, 'News');
CREATE TABLE contacts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email text not null unique COLLATE NOCASE,
    first_name TEXT NOT NULL DEFAULT '', last_name TEXT NOT NULL DEFAULT '', country TEXT NOT NULL DEFAULT '',
    product TEXT NOT NULL DEFAULT '', purpose TEXT NOT NULL DEFAULT '', custom_fields TEXT NOT NULL DEFAULT '{}',
    verification_status TEXT NOT NULL DEFAULT 'unknown', verification_detail TEXT NOT NULL DEFAULT '',
    consent_source TEXT NOT NULL, consent_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    status TEXT NOT NULL DEFAULT 'subscribed', created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_contacts_email ON contacts(email);
INSERT INTO contacts (id, email, first_name, last_name, purpose, consent_source) VALUES
    (10, 'Ann@Example.com', 'Ann', 'Lee', 'Webinar', 'form'),
    (11, 'bob@example.com', '', 'Stone', '', 'import'),
    (12, 'cy@example.com', '', '', '', 'import');
CREATE TABLE list_contacts (
    list_id INTEGER NOT NULL REFERENCES email_lists(id) ON DELETE CASCADE,
    contact_id INTEGER NOT NULL REFERENCES contacts(id) ON DELETE CASCADE,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, PRIMARY KEY (list_id, contact_id)
);
INSERT INTO list_contacts (list_id, contact_id) VALUES (3, 10), (3, 11);
CREATE TABLE campaigns (
    id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, subject TEXT NOT NULL,
    html_body TEXT NOT NULL DEFAULT '', text_body TEXT NOT NULL DEFAULT '',
    list_id INTEGER NOT NULL REFERENCES email_lists(id), status TEXT NOT NULL DEFAULT 'draft',
    delay_min_seconds INTEGER NOT NULL DEFAULT 30, delay_max_seconds INTEGER NOT NULL DEFAULT 90,
    verify_before_send INTEGER NOT NULL DEFAULT 1, created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, started_at TEXT, completed_at TEXT
);
INSERT INTO campaigns (id, name, subject, list_id, status, updated_at)
    VALUES (7, 'Spring', 'Hello', 3, 'running', '2024-01-01 00:00:00'),
           (8, 'Draft', 'Later', 3, 'draft', '2024-01-01 00:00:00');
CREATE TABLE deliveries (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    campaign_id INTEGER NOT NULL REFERENCES campaigns(id) ON DELETE CASCADE,
    contact_id INTEGER NOT NULL REFERENCES contacts(id), smtp_account_id INTEGER REFERENCES smtp_accounts(id),
    status TEXT NOT NULL DEFAULT 'pending', attempt_count INTEGER NOT NULL DEFAULT 0,
    provider_response TEXT NOT NULL DEFAULT '', error_category TEXT NOT NULL DEFAULT '',
    queued_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, sent_at TEXT,
    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, UNIQUE (campaign_id, contact_id)
);
INSERT INTO deliveries (id, campaign_id, contact_id, smtp_account_id, status, attempt_count, updated_at) VALUES
    (20, 7, 10, 4, 'successful', 1, '2024-01-01 00:00:00'), (21, 7, 11, 4, 'sending', 1, '2024-01-01 00:00:00'),
    (22, 7, 12, 4, 'retrying', 2, '2024-01-01 00:00:00');
CREATE TABLE html_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE COLLATE NOCASE, html_content TEXT NOT NULL,
    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
INSERT INTO html_templates (id, name, html_content) VALUES (1, 'BASIC · WELCOME MESSAGE', '<p>Mine</p>');
CREATE TABLE smtp_usage_events (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    smtp_account_id INTEGER NOT NULL REFERENCES smtp_accounts(id) ON DELETE CASCADE,
    usage_type TEXT NOT NULL CHECK (usage_type IN ('test', 'verification')),
    recipient TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX idx_smtp_usage_account_date ON smtp_usage_events(smtp_account_id, created_at);
INSERT INTO smtp_usage_events (id, smtp_account_id, usage_type, recipient) VALUES (5, 4, 'test', 't@test'),
                                                                                  (6, 4, 'verification', 'v@test');
)sql";

// The name must be the one init_database() looks for in the folder; under another name the start
// would create a new file beside this one. open_database() adds no tables, so the file holds just
// what sql creates. The connection ends with the function, before the upgrade begins.
std::filesystem::path write_file(const TempFolder& dir, const char* sql) {
    const auto path = dir.path() / "quillstone.sqlite3";
    auto db = open_database(path);
    db.exec(sql);
    return path;
}

// Returns an empty string when the start succeeds, so a comparison with an expected sentence fails
// visibly. Only DatabaseError is caught; an exception not derived from it passes through and fails
// the test. The text is copied into the result before the exception object is gone.
std::string error_of(const std::filesystem::path& folder) {
    try {
        init_database(folder);
    } catch (const DatabaseError& e) {
        return e.what();
    }
    return "";
}

TEST(Migration, AnOlderFileReachesTheCurrentSchemaWithItsDataKept) {
    TempFolder fresh;
    // Filled from a newly created file, so the upgraded schema is measured against what the
    // program creates now rather than against a second copy of it in this test.
    std::string expected;
    {
        auto db = open_database(init_database(fresh.path()));
        expected = schema_listing(db, true);
    }
    // The only mark an upgrade leaves: the footer map is added with an empty default and filled by the migration.
    const std::string footer_default =
        "'{\"en\":\"Reply STOP to stop receiving these emails.\",\"ms\":\"Balas STOP untuk "
        "berhenti menerima e-mel ini.\",\"zh-CN\":\"回复 STOP 以停止接收这些电子邮件。\"}'";
    // The literal above must equal the default in the schema character for character. If it is not
    // found, replace() gets npos as its position and throws std::out_of_range, so a changed footer
    // text ends the test here and not at the comparison below.
    expected.replace(expected.find(footer_default), footer_default.size(), "'{}'");

    TempFolder dir;
    write_file(dir, kOlderFile);
    const auto path = init_database(dir.path());
    auto db = open_database(path);
    EXPECT_EQ(schema_listing(db, true), expected);
    {
        // A rebuilt contacts table has the columns in the order of a new one.
        auto fresh_db = open_database(fresh.path() / "quillstone.sqlite3");
        const char* columns = "SELECT group_concat(name) FROM pragma_table_info('contacts')";
        EXPECT_EQ(query_text(db, columns), query_text(fresh_db, columns));
    }

    // LIKE ignores the case of ASCII letters, so the lower-case "unique" of the older table would
    // be found as well; 0 means that the constraint is gone in either spelling.
    EXPECT_EQ(query_text(db, "SELECT sql LIKE '%UNIQUE%' FROM sqlite_master WHERE name = 'contacts'"), "0");
    // The display name is the trimmed first and last name, the lead source is the old purpose.
    // Contact 10 gives "Ann Lee" and "Webinar". Contact 11 has only a last name, and trimming "
    // Stone" leaves "Stone". Contact 12 has nothing to take and stays blank.
    EXPECT_EQ(query_rows(db, "SELECT id, email, display_name, lead_source FROM contacts ORDER BY id"),
              (std::vector<std::string>{"10|Ann@Example.com|Ann Lee|Webinar", "11|bob@example.com|Stone|",
                                        "12|cy@example.com||"}));
    db.exec("INSERT INTO contacts (email, consent_source) VALUES ('ann@example.com', 'form')");
    // Memberships refer to contacts with ON DELETE CASCADE. In SQLite, dropping a table with
    // foreign keys enforced first deletes its rows, so a careless rebuild of contacts would empty
    // this table.
    EXPECT_EQ(query_text(db, "SELECT group_concat(list_id || '/' || contact_id) FROM list_contacts"), "3/10,3/11");
    EXPECT_EQ(query_text(db, "PRAGMA foreign_key_check"), "<none>");
    EXPECT_EQ(query_text(db, "PRAGMA foreign_keys"), "1");

    // Both events keep their ids and values through the rebuild that the wider CHECK requires.
    EXPECT_EQ(query_rows(db, "SELECT id, usage_type, recipient FROM smtp_usage_events ORDER BY id"),
              (std::vector<std::string>{"5|test|t@test", "6|verification|v@test"}));
    // The older CHECK allowed only 'test' and 'verification', so this insert would throw if the
    // table had kept it.
    db.exec("INSERT INTO smtp_usage_events (smtp_account_id, usage_type) VALUES (4, 'individual')");

    // The inbox cache gets the UIDVALIDITY in its key; the cached row keeps its id and reads 0 there.
    EXPECT_EQ(query_text(db, "SELECT id || '|' || uid || '|' || uid_validity || '|' || subject FROM incoming_emails"),
              "1|9|0|Hi");
    // Same account, same default mailbox and same UID 9 as the cached row. The older key would
    // refuse it; with the validity in the key, 0 and 77 are two different messages.
    db.exec("INSERT INTO incoming_emails (smtp_account_id, uid, uid_validity, received_at) VALUES (4, 9, 77, 'x')");

    // The older table had no sort_order. The only account has the id 4, and 4 is the value
    // expected here.
    EXPECT_EQ(query_text(db, "SELECT sort_order FROM imap_accounts"), "4");
    // Neither campaign had a row in campaign_lists, a table the older file lacks; both get one
    // from their list_id of 3. Draft and running campaigns are treated alike.
    EXPECT_EQ(query_text(db, "SELECT group_concat(campaign_id || '/' || list_id) FROM campaign_lists"), "7/3,8/3");
    // The user's own values win: the limit stays 250 and the English footer is the stored "Say
    // STOP.". The older file has no column for the other two languages, so these come from the
    // defaults.
    EXPECT_EQ(
        query_text(db, "SELECT default_smtp_limit, unsubscribe_footers_json FROM settings"),
        "250|{\"en\":\"Say STOP.\",\"ms\":\"Balas STOP untuk berhenti menerima e-mel ini.\",\"zh-CN\":\"回复 STOP "
        "以停止接收这些电子邮件。\"}");
    // The stored name is written in capitals. Names compare without regard to ASCII case, so the
    // user's template takes the place of the starter template and its content must not be
    // overwritten.
    EXPECT_EQ(query_text(db, "SELECT html_content FROM html_templates WHERE name = 'Basic · Welcome message'"),
              "<p>Mine</p>");
    // The total includes the user's template. A starter template of the same name added beside it
    // would make the total larger, and so would a new one in the program.
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM html_templates"), "20");
}

// Campaign 7 was running with delivery 21 in the middle of sending. Afterwards the campaign is
// paused and the delivery pending, so nothing goes on by itself and the message is not lost.
TEST(Migration, RecoveryPausesRunningCampaignsAndRequeuesMessagesCaughtSending) {
    TempFolder dir;
    write_file(dir, kOlderFile);
    auto db = open_database(init_database(dir.path()));
    // Every row of the older file carries the same old date, so the last column tells whether a
    // row was touched: 1 for the paused campaign 7, 0 for the draft 8, which has to keep its date.
    EXPECT_EQ(query_rows(db, "SELECT id, status, updated_at > '2024-01-01 00:00:00' FROM campaigns ORDER BY id"),
              (std::vector<std::string>{"7|paused|1", "8|draft|0"}));
    // Only delivery 21 changes, and its attempt count stays 1, so the interrupted try still
    // counts. The successful and the retrying delivery keep their status and their date.
    EXPECT_EQ(query_rows(db, "SELECT id, status, attempt_count, updated_at > '2024-01-01 00:00:00' FROM deliveries "
                             "ORDER BY id"),
              (std::vector<std::string>{"20|successful|1|0", "21|pending|1|1", "22|retrying|2|0"}));
    // The recovery changes the status without recording an event for it.
    EXPECT_EQ(query_text(db, "SELECT count(*) FROM campaign_events"), "0");
}

// The backfills walk partial indexes of the rows they would change: a row written blank after the indexes exist
// (by an older version of the program, say) must be in them, and be filled at the next start.
TEST(Migration, RowsWrittenBlankLaterAreBackfilledAtTheNextStart) {
    TempFolder dir;
    const auto path = init_database(dir.path());
    {
        auto db = open_database(path);
        // The first contact has names and a purpose to fill from. The second has none, so it must
        // stay blank and not come out as a single blank between two empty names.
        db.exec("INSERT INTO contacts (email, first_name, last_name, purpose, consent_source) VALUES "
                "('a@example.com', 'Ann', 'Lee', 'Webinar', 'form'), ('b@example.com', '', '', '', 'form')");
        // Sets both derived columns blank on the contact that has sources for them, which is the
        // state the next start must find and repair.
        db.exec("UPDATE contacts SET display_name = '', lead_source = '' WHERE email = 'a@example.com'");
    }
    init_database(dir.path());
    auto db = open_database(path);
    EXPECT_EQ(query_rows(db, "SELECT email, display_name, lead_source FROM contacts ORDER BY id"),
              (std::vector<std::string>{"a@example.com|Ann Lee|Webinar", "b@example.com||"}));
}

// A start on a large current file must not read every contact or delivery to find the few rows it changes.
TEST(Migration, StartUpChangesFindTheirRowsThroughIndexes) {
    TempFolder dir;
    auto db = open_database(init_database(dir.path()));
    // The plans are made for the strings written here, so a statement changed in the program has
    // to be changed here too. The wording matters: SQLite uses a partial index only when the WHERE
    // of the statement implies the condition of the index, so the terms that look redundant, such
    // as the comparison of the trimmed name with '', may decide whether an index can be used.
    const char* statements[] = {
        "UPDATE contacts SET display_name = trim(first_name || ' ' || last_name) "
        "WHERE display_name = '' AND trim(first_name || ' ' || last_name) <> ''",
        "UPDATE contacts SET lead_source = purpose WHERE lead_source = '' AND purpose <> ''",
        "UPDATE campaigns SET status = 'paused', updated_at = CURRENT_TIMESTAMP WHERE status = 'running'",
        "UPDATE deliveries SET status = 'pending', updated_at = CURRENT_TIMESTAMP "
        "WHERE campaign_id IN (SELECT id FROM campaigns) AND status = 'sending'",
    };
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        // EXPLAIN QUERY PLAN only describes the statement and does not run it, so the file is not
        // changed.
        const auto plan = query_rows(db, std::string("EXPLAIN QUERY PLAN ") + sql);
        // Without any plan rows the loop below would check nothing and pass.
        ASSERT_FALSE(plan.empty());
        // Each row is id|parent|notused|detail; a bare "SCAN <table>" reads the whole table.
        for (const auto& step : plan) {
            // Takes what follows the last bar: "3|0|0|SEARCH contacts USING INDEX x" becomes
            // "SEARCH contacts USING INDEX x".
            const auto detail = step.substr(step.rfind('|') + 1);
            // Three kinds of step are accepted: one that goes through an index or the row id
            // (USING), a scan of campaigns, and the line that merely announces a subquery. A scan
            // that walks an index also says USING and passes, since a partial index holds just the
            // rows in question. "SCAN contacts" or "SCAN deliveries" alone fails.
            EXPECT_TRUE(detail.find("USING") != std::string::npos || detail.find("SCAN campaigns") == 0 ||
                        detail.find("LIST SUBQUERY") != std::string::npos)
                << detail;
        }
    }
}

TEST(Migration, ASecondStartChangesNothing) {
    TempFolder dir;
    write_file(dir, kOlderFile);
    const auto path = init_database(dir.path());
    std::string before;
    {
        auto db = open_database(path);
        before = dump(db);
    }
    // Opened before the second start and kept open across it, because data_version values can only
    // be compared when they come from the same connection.
    auto watcher = open_database(path);
    const std::string version = query_text(watcher, "PRAGMA data_version");
    init_database(dir.path());
    // The dump shows that the contents are equal. The version check after it is stricter: an
    // update that writes the same values again leaves the dump alone but still moves the version.
    EXPECT_EQ(dump(watcher), before);
    // data_version moves when another connection commits a change to the file: a second start writes nothing.
    EXPECT_EQ(query_text(watcher, "PRAGMA data_version"), version);
}

TEST(Migration, FailuresNameTheirStepAndLeaveTheOldTableIntact) {
    // One failing upgrade: sql builds the file, sentence is the complete error expected from the
    // start, and check is a query run on the file afterwards that must give expected. The name
    // only labels a failure.
    struct Case {
        const char* name;
        const char* sql;
        const char* sentence;
        const char* check;
        const char* expected;
    };
    // In the first case a NULL first name cannot go into the NOT NULL column of contacts_v2;
    // "1,1,0" means the row is there, the old table still has its UNIQUE, and no contacts_v2 is
    // left. In the second, 'bulk' breaks the new CHECK; "bulk,1" means the event is there and, of
    // the index and the legacy table, just one name exists. In the third, SQLite compares column
    // names without regard to case, so it refuses reply_to_email beside Reply_To_Email.
    const Case cases[] = {
        {"contacts rebuild that cannot copy a row",
         "CREATE TABLE contacts (id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT NOT NULL UNIQUE, first_name TEXT, "
         "last_name TEXT NOT NULL DEFAULT '', country TEXT NOT NULL DEFAULT '', product TEXT NOT NULL DEFAULT '', "
         "purpose TEXT NOT NULL DEFAULT '', custom_fields TEXT NOT NULL DEFAULT '{}', verification_status TEXT NOT "
         "NULL DEFAULT 'unknown', verification_detail TEXT NOT NULL DEFAULT '', consent_source TEXT NOT NULL, "
         "consent_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, status TEXT NOT NULL DEFAULT 'subscribed', created_at "
         "TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP, updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
         "INSERT INTO contacts (id, email, first_name, consent_source) VALUES (1, 'a@test', NULL, 'x');",
         "Unable to migrate contacts for incomplete imports: NOT NULL constraint failed: contacts_v2.first_name",
         "SELECT (SELECT count(*) FROM contacts) || ',' || (SELECT instr(sql, 'UNIQUE') > 0 FROM sqlite_master WHERE "
         "name = 'contacts') || ',' || (SELECT count(*) FROM sqlite_master WHERE name = 'contacts_v2')",
         "1,1,0"},
        {"usage events rebuild that cannot copy a row",
         "CREATE TABLE smtp_usage_events (id INTEGER PRIMARY KEY AUTOINCREMENT, smtp_account_id INTEGER NOT NULL, "
         "usage_type TEXT NOT NULL, recipient TEXT NOT NULL DEFAULT '', created_at TEXT NOT NULL DEFAULT "
         "CURRENT_TIMESTAMP);"
         "CREATE INDEX idx_smtp_usage_account_date ON smtp_usage_events(smtp_account_id, created_at);"
         "INSERT INTO smtp_usage_events (smtp_account_id, usage_type) VALUES (1, 'bulk');",
         "Unable to update SMTP usage storage: CHECK constraint failed: usage_type IN ('test', 'verification', "
         "'individual')",
         "SELECT (SELECT usage_type FROM smtp_usage_events) || ',' || (SELECT count(*) FROM sqlite_master WHERE name "
         "IN ('idx_smtp_usage_account_date', 'smtp_usage_events_legacy'))",
         "bulk,1"},
        {"a column that differs only in case",
         "CREATE TABLE smtp_accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, host TEXT NOT NULL, "
         "port INTEGER NOT NULL, security TEXT NOT NULL, username TEXT NOT NULL, from_email TEXT NOT NULL, "
         "Reply_To_Email TEXT NOT NULL DEFAULT '', from_name TEXT NOT NULL DEFAULT '', verification_recipient TEXT "
         "NOT NULL);",
         "Unable to add smtp_accounts.reply_to_email: duplicate column name: reply_to_email",
         "SELECT count(*) FROM pragma_table_info('smtp_accounts') WHERE name = 'Reply_To_Email'", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no file left by one failed start is met by the next.
        TempFolder dir;
        const auto path = write_file(dir, c.sql);
        // The whole sentence is compared: the first part names the step, and SQLite's own message
        // after the colon names the cause.
        EXPECT_EQ(error_of(dir.path()), c.sentence);
        // Opened without init_database(), so the check sees the file as the failed start left it
        // and does not set off the upgrade again.
        auto db = open_database(path);
        EXPECT_EQ(query_text(db, c.check), c.expected);
    }
}

TEST(Migration, BridgeTableFailureIsTheShortCodeWithItsCauseOnStandardError) {
    TempFolder dir;
    // Tables and indexes share one set of names in SQLite. An index called email_bridge_state
    // therefore makes it impossible to create a table of that name, which forces the failure.
    write_file(dir, "CREATE TABLE something (id INTEGER); CREATE INDEX email_bridge_state ON something(id);");
    ::testing::internal::CaptureStderr();
    // Has to run between the start and the end of the capture, since the cause is written to
    // standard error during the call.
    const std::string sentence = error_of(dir.path());
    const std::string logged = ::testing::internal::GetCapturedStderr();
    // The caller gets only the short code, without a cause; the text that names the table is
    // looked for in the captured output instead.
    EXPECT_EQ(sentence, "quil.storage");
    EXPECT_NE(logged.find("email_bridge_state"), std::string::npos) << logged;
}

// Each case stores a footer map, starts again and reads the map back. It is rebuilt from the three
// language columns if it is empty, is not JSON, is an array, or has a value that is no text, like
// the 1 under "en". A single text is enough to keep it: {"en":"Only"} stays as it is, and the
// missing languages are not added.
TEST(Migration, FooterMapIsBuiltFromTheLegacyColumnsOnlyWhenItHoldsNoTexts) {
    const std::string built = "{\"en\":\"E\",\"ms\":\"M\",\"zh-CN\":\"Z\"}";
    const std::pair<const char*, std::string> cases[] = {{"{}", built},
                                                         {"not json", built},
                                                         {"[\"en\"]", built},
                                                         {"{\"en\":1}", built},
                                                         {"{\"en\":\"Only\"}", "{\"en\":\"Only\"}"}};
    // One file serves all the cases. That works because each turn sets the map and all three
    // language columns anew, so nothing depends on the result of the turn before.
    TempFolder dir;
    const auto path = init_database(dir.path());
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        {
            auto db = open_database(path);
            // The language columns get the short texts E, M and Z, which differ from the defaults,
            // so a rebuilt map can only have come from these columns.
            db.prepare("UPDATE settings SET unsubscribe_footers_json = ?1, unsubscribe_footer_en = 'E', "
                       "unsubscribe_footer_ms = 'M', unsubscribe_footer_zh_cn = 'Z'")
                .bind(1, stored)
                .run();
        }
        init_database(dir.path());
        auto db = open_database(path);
        EXPECT_EQ(query_text(db, "SELECT unsubscribe_footers_json FROM settings"), expected);
    }
}

} // namespace
} // namespace quill::storage
