/*
 * Tries statements against a database made by init_database and checks which ones its constraints
 * refuse and what deletes take with them. kCases is the table of statements; check_constraints
 * walks through it with one connection. Each case gets its own transaction, into which kFixture is
 * loaded first, so a case sees the same rows whatever ran before it. The statement then either
 * fails with the expected message or succeeds, and a query may look at what it left behind. A new
 * rule of the schema needs a row in kCases and, where it concerns a new table, usually one in
 * kFixture.
 */
#include <gtest/gtest.h>

#include "schema_listing.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::storage {
namespace {

using quill::testing::query_text;
using quill::testing::TempFolder;

// One of each kind of row, so that every reference has something to point at.
constexpr const char* kFixture = R"sql(
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient)
    VALUES (1, 'Main', 'smtp.test', 587, 'starttls', 'u', 'a@test', 'a@test'),
           (2, 'Mailbox only', 'smtp.test', 587, 'starttls', 'u', 'b@test', 'b@test');
INSERT INTO email_lists (id, name) VALUES (1, 'News'), (2, 'Unused');
INSERT INTO contacts (id, email, consent_source) VALUES (1, 'Ann@Example.com', 'form');
INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1), (2, 1);
INSERT INTO suppressions (email, scope, list_id, reason) VALUES ('x@test', 'list', 2, 'asked');
INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'Spring', 'Hello', 1);
INSERT INTO campaign_lists (campaign_id, list_id) VALUES (1, 1);
INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id) VALUES (1, 1);
INSERT INTO deliveries (id, campaign_id, contact_id, smtp_account_id) VALUES (1, 1, 1, 1);
INSERT INTO campaign_events (campaign_id, delivery_id, event_type) VALUES (1, 1, 'started');
INSERT INTO imap_accounts (smtp_account_id, host, username) VALUES (2, 'imap.test', 'u');
INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at) VALUES (1, 1, 7, '2025-01-01 00:00:00'),
                                                                          (2, 2, 7, '2025-01-01 00:00:00');
INSERT INTO incoming_attachments (incoming_email_id, part_index, filename, content_type, size_bytes, data)
    VALUES (2, 1, 'a.txt', 'text/plain', 1, x'41');
INSERT INTO unsubscribe_events (incoming_email_id, contact_id, campaign_id, delivery_id, smtp_account_id, sender_email)
    VALUES (1, 1, 1, 1, 1, 'ann@example.com');
INSERT INTO auto_reply_agents (id, name, prompt) VALUES (1, 'Helper', 'Be kind.');
INSERT INTO auto_reply_rules (id, name) VALUES (1, 'Rule');
INSERT INTO auto_reply_resources (owner_type, owner_id, kind, display_name, stored_path)
    VALUES ('agent', 1, 'knowledge', 'faq', 'auto-reply/faq.txt');
INSERT INTO auto_reply_account_settings (smtp_account_id) VALUES (2);
INSERT INTO auto_reply_account_agents (smtp_account_id, agent_id) VALUES (2, 1);
INSERT INTO auto_reply_account_rules (smtp_account_id, rule_id) VALUES (2, 1);
INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, agent_id, sender_email, action, status)
    VALUES (2, 2, 'ai', 1, 's@test', 'reply', 'sent');
INSERT INTO smtp_usage_events (smtp_account_id, usage_type) VALUES (2, 'individual');
INSERT INTO email_bridge_account_ids (account_id, stable_id) VALUES (1, 'acc-1'), (2, 'acc-2');
INSERT INTO email_bridge_selected_accounts (stable_id) VALUES ('acc-2');
INSERT INTO sender_domains (domain, verification_token) VALUES ('Example.com', 't');
INSERT INTO contact_custom_fields (label, field_key, field_type) VALUES ('Tier', 'tier', 'text');
INSERT INTO html_templates (name, html_content) VALUES ('Welcome', '');
INSERT INTO email_signatures (name) VALUES ('Team');
INSERT INTO spintax_presets (name, content) VALUES ('Greeting', '{Hi|Hello}');
INSERT INTO blocked_inbox_senders (email) VALUES ('spam@test');
)sql";

// A statement with its expected outcome. The two last members default to null, so a case that only
// asks for success or failure can leave them out. In kCases a check goes with statements that must
// succeed: the message alone settles the others.
struct Case {
    // Shown with a failure to tell which row of the table it came from.
    const char* name;
    // May hold several statements, separated by semicolons. The case of an account with sibling
    // deliveries first inserts the delivery that is to block the delete, since the fixture has
    // none.
    const char* statement;
    const char* error;           // the start of SQLite's message, or nullptr when the statement must succeed
    // Gives one value, so several facts are joined into it. Counts that must all be 0 are added
    // up, which works because a count can't be negative; other values are strung together with
    // commas.
    const char* check = nullptr; // afterwards this query must answer `expected`
    // Has to be set wherever check is, since the two are compared as text, numbers included.
    const char* expected = nullptr;
};

// The cases lean on the rows of kFixture. An UPDATE that finds no row breaks no CHECK, so the
// tables updated here need one. Account 2 has no campaign or delivery, so it can be deleted with
// all that hangs off it, while account 1 is held by both. Example results: "1,500" is one settings
// row with a limit of 500; "4" contacts are the fixture's one plus three new; "0,0,0,null/null"
// means that deliveries, events and list links are gone while the unsubscribe event stays without
// its campaign and delivery; "0,1,1" keeps an agent's resource and history.
const Case kCases[] = {
    {"settings holds only row 1", "INSERT INTO settings (id) VALUES (2)", "CHECK constraint failed"},
    {"settings row insert leaves row 1", "INSERT OR IGNORE INTO settings (id) VALUES (1)", nullptr,
     "SELECT count(*) || ',' || default_smtp_limit FROM settings", "1,500"},
    {"inbox notifications flag", "UPDATE settings SET inbox_notifications_enabled = 2", "CHECK constraint failed"},
    {"layout theme", "UPDATE settings SET layout_theme = 'modern'", "CHECK constraint failed"},
    {"other settings flags take any integer", "UPDATE settings SET background_mode = 7", nullptr},
    {"IMAP security", "UPDATE imap_accounts SET security = 'none'", "CHECK constraint failed"},
    {"second IMAP row of an account",
     "INSERT INTO imap_accounts (smtp_account_id, host, username) VALUES (2, 'h', 'u')", "UNIQUE constraint failed"},
    {"custom field type", "UPDATE contact_custom_fields SET field_type = 'colour'", "CHECK constraint failed"},
    {"suppression scope", "UPDATE suppressions SET scope = 'domain'", "CHECK constraint failed"},
    {"consent filter", "UPDATE campaigns SET recipient_consent_filter = 'maybe'", "CHECK constraint failed"},
    {"status filter", "UPDATE campaigns SET recipient_status_filter = 'deleted'", "CHECK constraint failed"},
    {"unsubscribe flag", "UPDATE campaigns SET unsubscribe_enabled = 2", "CHECK constraint failed"},
    {"attribution", "UPDATE unsubscribe_events SET attribution = 'guess'", "CHECK constraint failed"},
    {"usage type", "INSERT INTO smtp_usage_events (smtp_account_id, usage_type) VALUES (1, 'bulk')",
     "CHECK constraint failed"},
    {"sibling delivery status",
     "INSERT INTO integration_deliveries (source_app, source_kind, source_id, display_number, smtp_account_id, "
     "recipient, status) VALUES ('vantrell', 'invoice', '1', 'INV-1', 1, 'r@test', 'pending')",
     "CHECK constraint failed"},
    {"resource owner", "UPDATE auto_reply_resources SET owner_type = 'account'", "CHECK constraint failed"},
    {"resource kind", "UPDATE auto_reply_resources SET kind = 'image'", "CHECK constraint failed"},
    {"rule match mode", "UPDATE auto_reply_rules SET match_mode = 'none'", "CHECK constraint failed"},
    {"auto-reply mode", "UPDATE auto_reply_account_settings SET mode = 'on'", "CHECK constraint failed"},
    {"second bridge state row", "INSERT INTO email_bridge_state (id, instance_id) VALUES (2, 'i')",
     "CHECK constraint failed"},
    {"bridge switch", "INSERT INTO email_bridge_state (id, instance_id, enabled) VALUES (1, 'i', 2)",
     "CHECK constraint failed"},
    {"grant scope",
     "INSERT INTO email_bridge_grants (id, client_instance_id, account_ids_json, scope) "
     "VALUES ('g', 'c', '[]', 'accounts.write')",
     "CHECK constraint failed"},
    {"grant revoked flag",
     "INSERT INTO email_bridge_grants (id, client_instance_id, account_ids_json, scope, revoked) "
     "VALUES ('g', 'c', '[]', 'accounts.read', 2)",
     "CHECK constraint failed"},
    {"shared stable id", "UPDATE email_bridge_account_ids SET stable_id = 'acc-1' WHERE account_id = 2",
     "UNIQUE constraint failed"},
    {"selection of an unknown stable id", "INSERT INTO email_bridge_selected_accounts (stable_id) VALUES ('nope')",
     "FOREIGN KEY constraint failed"},

    {"list names ignore case", "INSERT INTO email_lists (name) VALUES ('NEWS')", "UNIQUE constraint failed"},
    {"custom field keys ignore case",
     "INSERT INTO contact_custom_fields (label, field_key, field_type) VALUES ('T', 'TIER', 'text')",
     "UNIQUE constraint failed"},
    {"sender domains ignore case",
     "INSERT INTO sender_domains (domain, verification_token) VALUES ('example.COM', 't')", "UNIQUE constraint failed"},
    {"template names ignore case", "INSERT INTO html_templates (name, html_content) VALUES ('WELCOME', '')",
     "UNIQUE constraint failed"},
    {"signature names ignore case", "INSERT INTO email_signatures (name) VALUES ('team')", "UNIQUE constraint failed"},
    {"preset names ignore case", "INSERT INTO spintax_presets (name, content) VALUES ('GREETING', '')",
     "UNIQUE constraint failed"},
    {"blocked senders ignore case", "INSERT OR IGNORE INTO blocked_inbox_senders (email) VALUES ('SPAM@test')", nullptr,
     "SELECT count(*) FROM blocked_inbox_senders", "1"},
    {"contact addresses are not unique",
     "INSERT INTO contacts (email, consent_source) VALUES ('ann@example.COM', 'x'), ('', 'x'), ('', 'x')", nullptr,
     "SELECT count(*) FROM contacts", "4"},
    {"no conflict target on the contact address",
     "INSERT INTO contacts (email, consent_source) VALUES ('a', 'x') ON CONFLICT (email) DO NOTHING",
     "ON CONFLICT clause does not match"},
    {"membership once per list", "INSERT INTO list_contacts (list_id, contact_id) VALUES (1, 1)",
     "UNIQUE constraint failed"},
    {"delivery once per campaign and contact", "INSERT INTO deliveries (campaign_id, contact_id) VALUES (1, 1)",
     "UNIQUE constraint failed"},
    {"same UID in the same mailbox",
     "INSERT INTO incoming_emails (smtp_account_id, uid, received_at) VALUES (1, 7, 'now')",
     "UNIQUE constraint failed"},
    {"same UID in another mailbox",
     "INSERT INTO incoming_emails (smtp_account_id, mailbox, uid, received_at) VALUES (1, 'Archive', 7, 'now')",
     nullptr},
    {"global suppression twice",
     "INSERT INTO suppressions (email, scope, reason) VALUES ('g@test', 'global', 'a'), ('G@test', 'global', 'b')",
     nullptr, "SELECT count(*) FROM suppressions WHERE scope = 'global'", "2"},
    {"list suppression twice",
     "INSERT INTO suppressions (email, scope, list_id, reason) VALUES ('X@test', 'list', 2, 'b')",
     "UNIQUE constraint failed"},
    {"second history record of a message",
     "INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, sender_email, action, status) "
     "VALUES (2, 2, 'rule', 's', 'skip', 'skipped')",
     "UNIQUE constraint failed"},

    {"a list a campaign names", "DELETE FROM email_lists WHERE id = 1", "FOREIGN KEY constraint failed"},
    {"an account a campaign or delivery names", "DELETE FROM smtp_accounts WHERE id = 1",
     "FOREIGN KEY constraint failed"},
    {"a contact with deliveries", "DELETE FROM contacts WHERE id = 1", "FOREIGN KEY constraint failed"},
    {"an account with sibling deliveries",
     "INSERT INTO integration_deliveries (source_app, source_kind, source_id, display_number, smtp_account_id, "
     "recipient, status) VALUES ('vantrell', 'invoice', '1', 'INV-1', 2, 'r@test', 'failed');"
     "DELETE FROM smtp_accounts WHERE id = 2",
     "FOREIGN KEY constraint failed"},
    {"deleting a list takes its memberships and list suppressions", "DELETE FROM email_lists WHERE id = 2", nullptr,
     "SELECT (SELECT count(*) FROM list_contacts WHERE list_id = 2) + (SELECT count(*) FROM suppressions)", "0"},
    {"deleting a campaign keeps its unsubscribe events without it", "DELETE FROM campaigns WHERE id = 1", nullptr,
     "SELECT (SELECT count(*) FROM deliveries) || ',' || (SELECT count(*) FROM campaign_events) || ',' || "
     "(SELECT count(*) FROM campaign_lists) || ',' || "
     "(SELECT coalesce(campaign_id, 'null') || '/' || coalesce(delivery_id, 'null') FROM unsubscribe_events)",
     "0,0,0,null/null"},
    {"deleting a message takes its unsubscribe event", "DELETE FROM incoming_emails WHERE id = 1", nullptr,
     "SELECT count(*) FROM unsubscribe_events", "0"},
    {"deleting a mailbox-only account takes everything hanging off it", "DELETE FROM smtp_accounts WHERE id = 2",
     nullptr,
     "SELECT (SELECT count(*) FROM imap_accounts) + (SELECT count(*) FROM incoming_emails WHERE smtp_account_id = 2) + "
     "(SELECT count(*) FROM incoming_attachments) + (SELECT count(*) FROM auto_reply_account_settings) + "
     "(SELECT count(*) FROM auto_reply_account_agents) + (SELECT count(*) FROM auto_reply_account_rules) + "
     "(SELECT count(*) FROM auto_reply_history) + (SELECT count(*) FROM smtp_usage_events) + "
     "(SELECT count(*) FROM email_bridge_account_ids WHERE account_id = 2) + "
     "(SELECT count(*) FROM email_bridge_selected_accounts)",
     "0"},
    {"deleting an agent keeps its resources and history", "DELETE FROM auto_reply_agents WHERE id = 1", nullptr,
     "SELECT (SELECT count(*) FROM auto_reply_account_agents) || ',' || (SELECT count(*) FROM auto_reply_resources) "
     "|| ',' || (SELECT agent_id FROM auto_reply_history)",
     "0,1,1"},
};

// The constraints of a database made by init_database; migrated files are checked the same way.
void check_constraints(const std::filesystem::path& path) {
    // All cases share this connection, so a transaction left open by one would get in the way of
    // the next.
    auto db = open_database(path);
    // The checks in the loop are EXPECTs, so a failed case does not keep the later ones from
    // running.
    for (const auto& c : kCases) {
        // Adds the name of the case to failures reported until the end of this pass.
        SCOPED_TRACE(c.name);
        // Never committed, so what the pass wrote has to vanish when tx goes out of scope. The
        // fixture uses fixed ids: if its rows stayed, its first INSERT would collide on account 1
        // in the second pass. A foreign key deferred to the commit would not be noticed here, so
        // the foreign-key cases need constraints that are checked as the statement runs.
        Transaction tx(db);
        // Outside the try block, so a fixture that no longer fits the schema ends the test with
        // its own error and can't pass for the expected failure of the case. The settings table is
        // not filled here, yet cases update and count its row, so init_database must have made it.
        db.exec(kFixture);
        // Stays empty when the statement goes through, which both branches below rely on.
        std::string error;
        try {
            // SQLite undoes a statement that breaks a constraint but leaves the transaction open,
            // and exec does not go on to statements after the failing one. The ON CONFLICT case
            // fails earlier, while SQLite compiles the statement, and arrives here as the same
            // kind of exception.
            db.exec(c.statement);
        } catch (const SqliteError& e) {
            // Kept as text, so the comparison can come after the try block and a wrong message is
            // shown in full.
            error = e.what();
        }
        if (c.error) {
            // Compares only the start, because SQLite goes on with the place for some kinds, as in
            // "UNIQUE constraint failed: email_lists.name". A statement that wrongly succeeds
            // leaves error empty, which does not start with the expected text, so that fails here
            // too.
            EXPECT_TRUE(error.starts_with(c.error)) << "error: '" << error << "'";
        } else {
            // Comparing with an empty text, rather than just expecting no exception, puts SQLite's
            // message into the report.
            EXPECT_EQ(error, "");
        }
        // Runs before tx ends, while the fixture's rows and the changes made by the statement can
        // still be seen.
        if (c.check) {
            EXPECT_EQ(query_text(db, c.check), c.expected);
        }
    }
}

TEST(Schema, ConstraintsOfANewDatabase) {
    // Declared before the call, so the folder is still there until check_constraints has let go of
    // its connection.
    TempFolder dir;
    // init_database takes the folder and returns the path of the database, which check_constraints
    // opens for itself. Taking a path leaves that function open to a file that was made in another
    // way.
    check_constraints(init_database(dir.path()));
}

} // namespace
} // namespace quill::storage
