/*
 * Checks the notices shown for new mail, from the translated text to the hand-over to a notifier.
 * Counts per account go in; the builder reads the settings, account names and mailbox state from
 * the database, picks the singular or plural text and fills in its placeholders. The fixture
 * writes those rows, and a recording notifier keeps what would have been shown.
 */
#include <gtest/gtest.h>

#include "core/notifier.h"
#include "database_command_test.h"
#include "inbox/mail_notices.h"
#include "recording_ports.h"

namespace quill::inbox {

// GoogleTest finds this printer by the namespace of its argument, so it has to stand beside the
// type and outside the unnamed namespace. Failed vector comparisons then show titles and bodies.
void PrintTo(const NewMailNotification& n, std::ostream* os) {
    *os << "{" << n.title << " | " << n.body << "}";
}

namespace {

// The English texts double as lookup keys for the translations. A text that differs from its key
// comes back untranslated.
constexpr const char* kTitle = "Quillstone · New email";
constexpr const char* kOne = "New email received for {{account}}. Open Inbox to read it.";
constexpr const char* kSeveral = "{{count}} new emails received for {{account}}. Open Inbox to read them.";

struct Translation {
    const char* text;
    const char* language;
    const char* expected;
};

TEST(TranslateNotificationText, EachTextInEachLanguage) {
    const Translation cases[] = {
        {kTitle, "en", kTitle},
        {kTitle, "ms-MY", "Quillstone · E-mel baharu"},
        {kTitle, "zh-CN", "Quillstone · 新邮件"},
        {kOne, "ms-MY", "E-mel baharu diterima untuk {{account}}. Buka Peti masuk untuk membacanya."},
        {kOne, "zh-CN", "{{account}} 收到一封新邮件。打开收件箱阅读。"},
        {kSeveral, "ms-MY", "{{count}} e-mel baharu diterima untuk {{account}}. Buka Peti masuk untuk membacanya."},
        {kSeveral, "zh-CN", "{{account}} 收到 {{count}} 封新邮件。打开收件箱阅读。"},
        // Other codes, and the right ones in another case, read as English.
        {kOne, "", kOne},
        {kOne, "fr", kOne},
        {kOne, "zh-cn", kOne},
        {kSeveral, "MS-MY", kSeveral},
        // A text the dictionaries do not hold comes back as given.
        {"Something else.", "ms-MY", "Something else."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translate_notification_text(c.text, c.language), c.expected) << c.text << " in " << c.language;
}

class NewMailNotifications : public testing::DatabaseCommandTest {
  protected:
    // The last argument has three states: 1 and 0 write a mailbox row that is on or off, and
    // nullopt writes no mailbox row at all.
    void account(std::int64_t id, const std::string& name, std::optional<int> imap_enabled = 1) {
        auto db = storage::open_database(state_->database_path);
        db.prepare("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, "
                   "verification_recipient) VALUES (?1, ?2, 'h', 587, 'starttls', 'u', ?3, '')")
            .bind_all(id, name, "a" + std::to_string(id) + "@shop.test")
            .run();
        if (imap_enabled)
            db.prepare("INSERT INTO imap_accounts (smtp_account_id, host, port, security, username, enabled) "
                       "VALUES (?1, 'h', 993, 'tls', 'u', ?2)")
                .bind_all(id, *imap_enabled)
                .run();
    }
    void language(const std::string& code) { sql("UPDATE settings SET language = '" + code + "' WHERE id = 1"); }
    std::vector<NewMailNotification> build(const std::vector<NewMailCount>& counts) {
        return build_new_mail_notifications(state_->database_path, counts);
    }
};

// Each pair is an account id and its count: 1 takes the singular text, 3 the plural. The language
// is read again on each build, so a change in the settings shows at once.
TEST_F(NewMailNotifications, OneAndSeveralMessagesInEachLanguage) {
    account(1, "Kedai Utama");
    account(2, "Jualan");
    language("ms-MY");
    EXPECT_EQ(
        build({{1, 1}, {2, 3}}),
        (std::vector<NewMailNotification>{
            {"Quillstone · E-mel baharu", "E-mel baharu diterima untuk Kedai Utama. Buka Peti masuk untuk membacanya."},
            {"Quillstone · E-mel baharu", "3 e-mel baharu diterima untuk Jualan. Buka Peti masuk untuk membacanya."}}));
    language("zh-CN");
    EXPECT_EQ(build({{2, 3}}),
              (std::vector<NewMailNotification>{{"Quillstone · 新邮件", "Jualan 收到 3 封新邮件。打开收件箱阅读。"}}));
    language("de-DE");
    EXPECT_EQ(build({{1, 1}, {2, 12}}), (std::vector<NewMailNotification>{
                                            {kTitle, "New email received for Kedai Utama. Open Inbox to read it."},
                                            {kTitle, "12 new emails received for Jualan. Open Inbox to read them."}}));
}

TEST_F(NewMailNotifications, AccountLabelIsCutAtHundredCharactersAndKeptLiteral) {
    // Two-byte characters: a cut by bytes would split one.
    std::string long_name;
    // Each é takes two bytes, so the name has 150 characters in 300 bytes, and the expected label
    // is 100 characters in 200 bytes.
    for (int i = 0; i < 150; ++i)
        long_name += "é";
    std::string first_hundred;
    for (int i = 0; i < 100; ++i)
        first_hundred += "é";
    account(1, long_name);
    // Text put in for a placeholder must not be searched again. Filling in the name first and the
    // count afterwards over the whole result would turn this label into "Team 2 ...".
    account(2, "Team {{count}} {{account}}");
    const auto notices = build({{1, 1}, {2, 2}});
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].body, "New email received for " + first_hundred + ". Open Inbox to read it.");
    EXPECT_EQ(notices[1].body, "2 new emails received for Team {{count}} {{account}}. Open Inbox to read them.");
}

TEST_F(NewMailNotifications, OnlyAccountsWithNewMailAndAnEnabledMailbox) {
    account(1, "Zero");
    account(2, "Disabled", 0);
    account(3, "No mailbox", std::nullopt);
    account(4, "Shown");
    // Four of the five entries drop out: account 1 has no new mail, 2 has its mailbox off, 3 has
    // no mailbox row and 99 does not exist.
    const auto notices = build({{1, 0}, {2, 5}, {3, 5}, {99, 5}, {4, 2}});
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].body, "2 new emails received for Shown. Open Inbox to read them.");

    sql("UPDATE settings SET inbox_notifications_enabled = 0 WHERE id = 1");
    EXPECT_TRUE(build({{4, 2}}).empty());
}

TEST_F(NewMailNotifications, FailuresAreSentencesAndShowNothing) {
    // No mail: the database is not even opened.
    EXPECT_TRUE(build_new_mail_notifications(folder_.path() / "missing" / "none.sqlite3", {}).empty());

    account(1, "Main");
    sql("DELETE FROM settings");
    try {
        build({{1, 1}});
        FAIL() << "no failure";
    } catch (const commands::UserError& e) {
        // rfind from position 0 tests for a prefix, since the end of the sentence depends on the
        // database error.
        EXPECT_EQ(e.sentence().rfind("Unable to read incoming email notification settings: ", 0), 0u) << e.sentence();
    }
    auto notifier = std::make_shared<quill::testing::RecordingNotifier>();
    state_->notifier = notifier;
    // The same missing settings row that made build() throw must not escape from here; the
    // notifier simply receives nothing.
    show_new_mail_notifications(*state_, {{1, 1}});
    EXPECT_TRUE(notifier->notices().empty());
}

TEST_F(NewMailNotifications, ShowHandsEachNoticeToTheNotifierInOrder) {
    account(1, "First");
    account(2, "Second");
    auto notifier = std::make_shared<quill::testing::RecordingNotifier>();
    state_->notifier = notifier;
    // Account 2 is listed first on purpose: notices follow the order of the counts, not of the
    // ids.
    show_new_mail_notifications(*state_, {{2, 1}, {1, 4}});
    const auto shown = notifier->notices();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, kTitle);
    EXPECT_EQ(shown[0].body, "New email received for Second. Open Inbox to read it.");
    EXPECT_EQ(shown[1].body, "4 new emails received for First. Open Inbox to read them.");
}

} // namespace
} // namespace quill::inbox
