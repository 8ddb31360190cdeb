#include <fstream>
#include <iterator>

#include "commands/errors.h"
#include "database_command_test.h"
#include "inbox/imap_accounts.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"

using nlohmann::json;

namespace quill::inbox {
namespace {

// What the connection test was asked to do.
struct TestCall {
    ImapSettings settings;
    std::string password;
};

// Receive settings over a fresh database: three sending accounts (1 and 2 with SMTP passwords, 3 without) and a
// connection test that records its calls and fails with `test_failure` when that is set.
class ImapAccounts : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_imap_account_commands(table_, [this](const ImapSettings& settings, const std::string& password) {
            calls_.push_back({settings, password});
            if (!test_failure_.empty()) throw commands::UserError(test_failure_);
        });
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient) "
            "VALUES (1, 'Main', 'smtp.shop.test', 587, 'starttls', 'u', 'main@shop.test', ''), "
            "(2, 'Other', 'smtp.other.test', 587, 'starttls', 'u', 'other@other.test', ''), "
            "(3, 'Third', 'mail.third.test', 587, 'starttls', 'u', 'third@third.test', '')");
        secrets::store_smtp_password(1, "smtp-one");
        secrets::store_smtp_password(2, "smtp-two");
    }

    static json input(std::int64_t account, json changes = json::object()) {
        json in = {{"smtpAccountId", account}, {"host", "imap.shop.test"}, {"port", 993},
                   {"security", "tls"},        {"username", "me"},         {"password", ""},
                   {"mailbox", "INBOX"},       {"useSmtpPassword", true},  {"enabled", true}};
        in.update(changes);
        return in;
    }
    json save(std::int64_t account, json changes = json::object()) {
        return run_json("save_imap_account", {{"input", input(account, std::move(changes))}});
    }
    std::string save_failure(std::int64_t account, json changes = json::object()) {
        return failure_of("save_imap_account", {{"input", input(account, std::move(changes))}});
    }

    std::string query(const std::string& select) {
        auto db = storage::open_database(state_->database_path);
        auto q = db.prepare(select);
        std::string out;
        while (q.step()) {
            for (int i = 0; i < q.column_count(); ++i)
                out += (i ? "," : "") + (q.is_null(i) ? std::string("NULL") : q.column<std::string>(i));
            out += ";";
        }
        return out;
    }
    std::optional<std::string> imap_password(std::int64_t account) {
        return store_->peek(secrets::kImapService, secrets::imap_user_name(account));
    }
    std::vector<std::int64_t> ids(const json& accounts) {
        std::vector<std::int64_t> out;
        for (const auto& a : accounts)
            out.push_back(a.at("smtpAccountId").get<std::int64_t>());
        return out;
    }

    std::shared_ptr<secrets::MemoryCredentialStore> store_ = std::make_shared<secrets::MemoryCredentialStore>();
    secrets::ScopedCredentialStore credentials_{store_};
    std::vector<TestCall> calls_;
    std::string test_failure_;
};

TEST_F(ImapAccounts, SaveRefusesIncompleteSettingsBeforeAnyConnection) {
    const std::vector<json> cases = {
        {{"security", "TLS"}}, {{"security", " tls"}}, {{"security", "none"}}, {{"port", 0}},
        {{"port", 65536}},     {{"host", "   "}},      {{"username", ""}},     {{"mailbox", " \t"}},
    };
    for (const auto& change : cases)
        EXPECT_EQ(save_failure(1, change), "Enter a complete and valid IMAP configuration.") << change.dump();
    EXPECT_EQ(save_failure(99), "The selected sending account no longer exists.");
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(query("SELECT count(*) FROM imap_accounts"), "0;");
}

TEST_F(ImapAccounts, SaveTestsTrimmedSettingsAndAnswersTheStoredRecord) {
    const json saved = save(1, {{"host", "  imap.shop.test "},
                                {"username", " me "},
                                {"mailbox", " Archive "},
                                {"port", 143},
                                {"security", "starttls"},
                                {"enabled", false}});
    ASSERT_EQ(calls_.size(), 1u);
    const ImapSettings& tested = calls_[0].settings;
    EXPECT_EQ(std::tie(tested.smtp_account_id, tested.host, tested.port, tested.security, tested.username,
                       tested.mailbox, tested.use_smtp_password),
              std::make_tuple(std::int64_t{1}, std::string("imap.shop.test"), std::int64_t{143},
                              std::string("starttls"), std::string("me"), std::string("Archive"), true));
    EXPECT_EQ(calls_[0].password, "smtp-one");
    EXPECT_EQ(saved.dump(), json({{"smtpAccountId", 1},
                                  {"accountName", "Main"},
                                  {"email", "main@shop.test"},
                                  {"host", "imap.shop.test"},
                                  {"port", 143},
                                  {"security", "starttls"},
                                  {"username", "me"},
                                  {"mailbox", "Archive"},
                                  {"useSmtpPassword", true},
                                  {"enabled", false},
                                  {"lastSyncedAt", nullptr},
                                  {"lastError", nullptr},
                                  {"unreadCount", 0},
                                  {"totalCount", 0}})
                                .dump());
}

TEST_F(ImapAccounts, PasswordChoiceAndItsCredentialEntry) {
    // A separate password is needed the first time.
    EXPECT_EQ(save_failure(1, {{"useSmtpPassword", false}}), "Enter the IMAP password before saving this account.");
    EXPECT_TRUE(calls_.empty());

    // Blanks around a typed password are part of it.
    save(1, {{"useSmtpPassword", false}, {"password", " secret "}});
    EXPECT_EQ(calls_.back().password, " secret ");
    EXPECT_EQ(imap_password(1), " secret ");

    // An empty password later means the stored one, which stays.
    save(1, {{"useSmtpPassword", false}, {"host", "imap2.shop.test"}});
    EXPECT_EQ(calls_.back().password, " secret ");
    EXPECT_EQ(imap_password(1), " secret ");

    // Reusing the SMTP password removes the separate one, even when a password is typed as well.
    save(1, {{"useSmtpPassword", true}, {"password", "typed"}});
    EXPECT_EQ(calls_.back().password, "smtp-one");
    EXPECT_EQ(imap_password(1), std::nullopt);
    EXPECT_EQ(query("SELECT use_smtp_password FROM imap_accounts"), "1;");

    // Without an SMTP password the store's sentence is answered.
    EXPECT_EQ(save_failure(3), "The SMTP password has not been configured.");
}

TEST_F(ImapAccounts, FailedTestStoresNothing) {
    save(1);
    sql("UPDATE imap_accounts SET last_error = 'old failure'");
    test_failure_ = "Unable to open mailbox Nope: Mailbox doesn't exist: Nope";
    EXPECT_EQ(save_failure(1, {{"mailbox", "Nope"}, {"useSmtpPassword", false}, {"password", "new"}}), test_failure_);
    EXPECT_EQ(save_failure(2), test_failure_);
    EXPECT_EQ(query("SELECT smtp_account_id, mailbox, use_smtp_password, last_error FROM imap_accounts"),
              "1,INBOX,1,old failure;");
    EXPECT_EQ(imap_password(1), std::nullopt);
}

TEST_F(ImapAccounts, SaveKeepsPositionAppendsNewOnesAndClearsTheLastError) {
    save(2);
    save(1);
    sql("UPDATE imap_accounts SET sort_order = 7, last_error = 'timed out', last_synced_at = '2026-12-01 10:00:00' "
        "WHERE smtp_account_id = 2");
    const json again = save(2, {{"host", "imap.other.test"}});
    EXPECT_EQ(again.at("lastError"), nullptr);
    EXPECT_EQ(again.at("lastSyncedAt"), "2026-12-01 10:00:00");
    save(3, {{"useSmtpPassword", false}, {"password", "p"}});
    EXPECT_EQ(query("SELECT smtp_account_id, sort_order FROM imap_accounts ORDER BY smtp_account_id"), "1,2;2,7;3,8;");
    EXPECT_EQ(ids(run_json("list_imap_accounts")), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(ImapAccounts, ListCountsOnlyTheLocalInbox) {
    save(1);
    save(2);
    sql("INSERT INTO incoming_emails (smtp_account_id, uid, received_at, is_read, local_folder) VALUES "
        "(1, 1, 'x', 1, 'inbox'), (1, 2, 'x', 1, 'inbox'), (1, 3, 'x', 0, 'trash'), "
        "(2, 1, 'x', 0, 'inbox'), (2, 2, 'x', 1, 'inbox'), (2, 3, 'x', 0, 'archive')");
    const json list = run_json("list_imap_accounts");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(std::make_pair(list[0].at("unreadCount"), list[0].at("totalCount")), std::make_pair(json(0), json(2)));
    EXPECT_EQ(std::make_pair(list[1].at("unreadCount"), list[1].at("totalCount")), std::make_pair(json(1), json(2)));
}

TEST_F(ImapAccounts, ReorderNeedsEveryAccountExactlyOnce) {
    EXPECT_EQ(run_json("reorder_imap_accounts", {{"accountIds", json::array()}}), json::array());
    save(1);
    save(2);
    save(3, {{"useSmtpPassword", false}, {"password", "p"}});
    const std::vector<json> outdated = {json{1, 2}, json{1, 2, 3, 4}, json{1, 2, 2, 3}, json{1, 1, 2}, json{3, 2, 9}};
    for (const auto& order : outdated)
        EXPECT_EQ(failure_of("reorder_imap_accounts", {{"accountIds", order}}),
                  "The account order is outdated. Refresh Accounts and try again.")
            << order.dump();
    EXPECT_EQ(query("SELECT sort_order FROM imap_accounts ORDER BY smtp_account_id"), "1;2;3;");

    EXPECT_EQ(ids(run_json("reorder_imap_accounts", {{"accountIds", {3, 1, 2}}})),
              (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_EQ(query("SELECT smtp_account_id, sort_order FROM imap_accounts ORDER BY sort_order"), "3,1;1,2;2,3;");
}

TEST_F(ImapAccounts, DeleteRemovesSettingsAndTheirPasswordButKeepsMail) {
    save(1, {{"useSmtpPassword", false}, {"password", "p"}});
    sql("INSERT INTO incoming_emails (smtp_account_id, uid, received_at) VALUES (1, 1, 'x')");
    EXPECT_EQ(run("delete_imap_account", {{"accountId", 1}}), "null");
    EXPECT_EQ(query("SELECT count(*) FROM imap_accounts"), "0;");
    EXPECT_EQ(imap_password(1), std::nullopt);
    EXPECT_EQ(query("SELECT count(*) FROM incoming_emails"), "1;");
    EXPECT_EQ(secrets::read_smtp_password(1), "smtp-one");
    EXPECT_EQ(run("delete_imap_account", {{"accountId", 2}}), "null");
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr const char* kExportHeader =
    "account_name,account_email,host,port,security,username,password,mailbox,use_smtp_password,enabled\n";

TEST_F(ImapAccounts, ExportWritesNoPasswordsAndQuotesOnlyWhenNeeded) {
    const std::string empty = run_json("export_imap_accounts", {{"outputPath", nullptr}}).get<std::string>();
    const std::filesystem::path empty_path(empty);
    EXPECT_EQ(empty_path.parent_path().filename(), "exports");
    EXPECT_TRUE(empty_path.filename().string().starts_with("imap-accounts-")) << empty;
    EXPECT_EQ(empty_path.extension(), ".csv");
    EXPECT_EQ(file_text(empty), kExportHeader);

    sql("UPDATE smtp_accounts SET name = 'Shop, \"main\"' WHERE id = 1");
    save(1, {{"mailbox", "Sent Items"}});
    save(3, {{"useSmtpPassword", false}, {"password", "secret"}, {"enabled", false}, {"security", "ssl"}});
    const std::string chosen = (folder_.path() / "receive").string();
    const std::string path = run_json("export_imap_accounts", {{"outputPath", chosen}}).get<std::string>();
    EXPECT_EQ(path, chosen + ".csv");
    EXPECT_EQ(file_text(path), std::string(kExportHeader) +
                                   "\"Shop, \"\"main\"\"\",main@shop.test,imap.shop.test,993,tls,me,,Sent Items,true,"
                                   "true\n"
                                   "Third,third@third.test,imap.shop.test,993,ssl,me,,INBOX,false,false\n");
}

// Import ---------------------------------------------------------------------------------------------------------

constexpr const char* kImportNotice =
    "IMAP passwords are never included in exported files. Imported accounts are connection-tested before they are "
    "saved.";

class ImapImport : public ImapAccounts {
  protected:
    json import(const std::string& content, const std::string& filename = "accounts.csv") {
        return run_json("import_imap_accounts", {{"input", {{"filename", filename}, {"content", content}}}});
    }
    std::string import_failure(const std::string& content, const std::string& filename = "accounts.csv") {
        return failure_of("import_imap_accounts", {{"input", {{"filename", filename}, {"content", content}}}});
    }
    // The counters imported, updated, invalid and the messages after the notice.
    static std::tuple<int, int, int, std::vector<std::string>> summary(const json& result) {
        std::vector<std::string> messages = result.at("messages").get<std::vector<std::string>>();
        EXPECT_FALSE(messages.empty());
        EXPECT_EQ(messages.front(), kImportNotice);
        EXPECT_EQ(result.at("duplicates"), 0);
        EXPECT_EQ(result.at("skipped"), 0);
        EXPECT_EQ(result.at("risky"), 0);
        messages.erase(messages.begin());
        return {result.at("imported").get<int>(), result.at("updated").get<int>(), result.at("invalid").get<int>(),
                messages};
    }
    using Summary = std::tuple<int, int, int, std::vector<std::string>>;
};

TEST_F(ImapImport, HeaderProblemsEndTheImport) {
    const std::string full = "account_email,host,port,security,username,password\n";
    const struct {
        std::string content, filename, sentence;
    } cases[] = {
        {"", "a.csv", "The IMAP import is missing the account_email column."},
        {full, "accounts.TXT", "The IMAP import is missing the account_email column."},
        {"account_email,host,port,security,username\nmain@shop.test,imap.shop.test,993,tls,me\n", "a.csv",
         "The IMAP import is missing the password column."},
        {"account_email,host,port,username,password\n", "a.csv", "The IMAP import is missing the security column."},
        {"\"account_email,host\n", "a.csv", ""},
    };
    for (const auto& c : cases) {
        const std::string sentence = import_failure(c.content, c.filename);
        if (c.sentence.empty())
            EXPECT_TRUE(sentence.starts_with("Unable to read IMAP import headers: ")) << sentence;
        else
            EXPECT_EQ(sentence, c.sentence) << c.content;
    }
    EXPECT_EQ(summary(import(full)), Summary(0, 0, 0, {}));
    EXPECT_EQ(summary(import(" Account_Email |HOST|Port|security|username|password\n", "list.txt")),
              Summary(0, 0, 0, {}));
    EXPECT_TRUE(calls_.empty());
}

TEST_F(ImapImport, RowValidationInOrder) {
    const std::string header = "account_email,host,port,security,username,password\n";
    const struct {
        std::string row, message;
    } cases[] = {
        {"main@shop.test,imap.shop.test,993.0,tls,me,", "Enter a valid IMAP port."},
        {"main@shop.test,imap.shop.test,0,tls,me,", "Enter a valid IMAP port."},
        {"main@shop.test,imap.shop.test,65536,tls,me,", "Enter a valid IMAP port."},
        {"main@shop.test,imap.shop.test,,tls,me,", "Enter a valid IMAP port."},
        {"main@shop.test,,x,tls,me,", "Enter a valid IMAP port."},
        {"main@shop.test,imap.shop.test,993,none,me,", "Choose TLS, SSL, or STARTTLS for IMAP security."},
        {"main@shop.test,,993,tls,me,", "Account email, host, and username are required."},
        {" ,imap.shop.test,993,tls,me,", "Account email, host, and username are required."},
        {"main@shop.test,imap.shop.test,993,tls,,", "Account email, host, and username are required."},
        {"nobody@shop.test,imap.shop.test,993,tls,me,",
         "No sending account matches nobody@shop.test. Import or create that SMTP account first."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(summary(import(header + c.row + "\n")), Summary(0, 0, 1, {"Row 2: " + c.message})) << c.row;
    EXPECT_TRUE(calls_.empty());
    EXPECT_EQ(query("SELECT count(*) FROM imap_accounts"), "0;");
}

TEST_F(ImapImport, RowsAreReadTrimmedWithTheirDefaults) {
    const json result = import("account_email,host,port,security,username,password,mailbox,enabled\n"
                               " MAIN@Shop.test , imap.shop.test ,+993, SSL , me ,,,\n"
                               "other@other.test,imap.other.test,143,StartTLS,you,,  Archive ,off\n");
    EXPECT_EQ(summary(result), Summary(2, 0, 0, {}));
    EXPECT_EQ(query("SELECT smtp_account_id, host, port, security, username, mailbox, use_smtp_password, enabled, "
                    "sort_order FROM imap_accounts ORDER BY smtp_account_id"),
              "1,imap.shop.test,993,ssl,me,INBOX,1,1,1;2,imap.other.test,143,starttls,you,Archive,1,1,2;");
    EXPECT_EQ(calls_.at(0).password, "smtp-one");
    EXPECT_EQ(calls_.at(1).settings.security, "starttls");
}

TEST_F(ImapImport, EnabledFlagValues) {
    const struct {
        std::string cell;
        const char* stored;
    } cases[] = {{"no", "0"}, {"0", "0"}, {"FALSE", "0"}, {" disabled ", "0"}, {"off", "1"}, {"", "1"}, {"yes", "1"}};
    for (const auto& c : cases) {
        import("account_email,host,port,security,username,password,enabled\n"
               "main@shop.test,imap.shop.test,993,tls,me,," +
               c.cell + "\n");
        EXPECT_EQ(query("SELECT enabled FROM imap_accounts"), std::string(c.stored) + ";") << c.cell;
    }
}

TEST_F(ImapImport, AccountMatchPrefersTheAddressAndIgnoresCase) {
    const json result = import("account_name,account_email,host,port,security,username,password\n"
                               "OTHER,Main@SHOP.test,imap.shop.test,993,tls,me,\n"
                               "other,unknown@x.test,imap.other.test,993,tls,you,\n");
    EXPECT_EQ(summary(result), Summary(2, 0, 0, {}));
    EXPECT_EQ(calls_.at(0).settings.smtp_account_id, 1);
    EXPECT_EQ(calls_.at(1).settings.smtp_account_id, 2);
}

TEST_F(ImapImport, EachPasswordRule) {
    secrets::store_imap_password(2, "kept");
    secrets::store_imap_password(1, "old");
    const json result = import("account_email,host,port,security,username,password,use_smtp_password\n"
                               // the SMTP password, on the SMTP server's own domain: the separate one goes
                               "main@shop.test,imap.shop.test,993,tls,me,ignored,\n"
                               // a separate password, trimmed, stored
                               "third@third.test,imap.third.test,993,tls,me,  new secret  ,no\n"
                               // the stored IMAP password
                               "other@other.test,imap.other.test,993,tls,you,,false\n"
                               // none at all
                               "main@shop.test,imap.shop.test,993,tls,me,,0\n");
    EXPECT_EQ(summary(result),
              Summary(3, 0, 1, {"Row 5: Enter the IMAP password in the import file, or enable use_smtp_password."}));
    ASSERT_EQ(calls_.size(), 3u);
    EXPECT_EQ(calls_[0].password, "smtp-one");
    EXPECT_EQ(calls_[1].password, "new secret");
    EXPECT_EQ(calls_[2].password, "kept");
    EXPECT_EQ(imap_password(1), std::nullopt);
    EXPECT_EQ(imap_password(3), "new secret");
    EXPECT_EQ(imap_password(2), "kept");
    EXPECT_EQ(query("SELECT smtp_account_id, use_smtp_password FROM imap_accounts ORDER BY smtp_account_id"),
              "1,1;2,0;3,0;");
}

TEST_F(ImapImport, SmtpPasswordOnlyGoesToTheSmtpServersDomain) {
    sql("UPDATE smtp_accounts SET host = '127.0.0.1' WHERE id = 2");
    const json result = import("account_email,host,port,security,username,password\n"
                               "main@shop.test,mail.shop.test.,993,tls,me,\n"
                               "main@shop.test,imap.elsewhere.test,993,tls,me,typed\n"
                               "other@other.test,127.0.0.1,993,tls,me,\n"
                               "other@other.test,127.0.0.2,993,tls,me,\n"
                               "third@third.test,imap.third.test,993,tls,me,\n");
    EXPECT_EQ(summary(result),
              Summary(2, 0, 3,
                      {"Row 3: imap.elsewhere.test is not on the domain of the SMTP server smtp.shop.test, so the "
                       "SMTP password is not sent to it. Enter the IMAP password in the import file and set "
                       "use_smtp_password to false.",
                       "Row 5: 127.0.0.2 is not on the domain of the SMTP server 127.0.0.1, so the SMTP password is "
                       "not sent to it. Enter the IMAP password in the import file and set use_smtp_password to "
                       "false.",
                       "The SMTP password has not been configured."}));
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[0].settings.host, "mail.shop.test.");
    EXPECT_EQ(calls_[1].settings.host, "127.0.0.1");
}

TEST_F(ImapImport, FailedRowsAreReportedAndTheImportGoesOn) {
    test_failure_ = "IMAP authentication failed: Authentication failed.";
    const json failed = import("account_email,host,port,security,username,password\n"
                               "main@shop.test,imap.shop.test,993,tls,me,\n"
                               "\"broken,imap.shop.test\n");
    const auto [imported, updated, invalid, messages] = summary(failed);
    EXPECT_EQ(std::tie(imported, updated, invalid), std::make_tuple(0, 0, 2));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Row 2: IMAP authentication failed: Authentication failed.");
    EXPECT_TRUE(messages[1].starts_with("Row 3: ")) << messages[1];
    EXPECT_EQ(query("SELECT count(*) FROM imap_accounts"), "0;");
}

TEST_F(ImapImport, ReimportingAnExportUpdatesEveryRowInPlace) {
    save(2, {{"host", "imap.other.test"}});
    save(1, {{"host", "mail.shop.test"}, {"mailbox", "Work, 2026"}});
    run_json("reorder_imap_accounts", {{"accountIds", {1, 2}}});
    sql("UPDATE imap_accounts SET last_error = 'stale'");
    const std::string path = run_json("export_imap_accounts", {{"outputPath", nullptr}}).get<std::string>();
    calls_.clear();
    EXPECT_EQ(summary(import(file_text(path), "imap-accounts.csv")), Summary(0, 2, 0, {}));
    EXPECT_EQ(calls_.size(), 2u);
    EXPECT_EQ(query("SELECT smtp_account_id, host, mailbox, sort_order, last_error FROM imap_accounts ORDER BY "
                    "sort_order"),
              "1,mail.shop.test,Work, 2026,1,NULL;2,imap.other.test,INBOX,2,NULL;");
    // A sending account named twice in one file is written twice and counts as updated the second time.
    EXPECT_EQ(summary(import("account_email,host,port,security,username,password,use_smtp_password\n"
                             "third@third.test,imap.third.test,993,tls,a,x,no\n"
                             "third@third.test,imap.third.test,993,tls,b,x,no\n")),
              Summary(1, 1, 0, {}));
    EXPECT_EQ(query("SELECT username FROM imap_accounts WHERE smtp_account_id = 3"), "b;");
}

} // namespace
} // namespace quill::inbox
