// The language of an automatic answer, and the suggestion line an answer adds to the sender's contacts.
#include <gtest/gtest.h>

#include "autoreply/reply_language.h"
#include "autoreply_fixture.h"

namespace quill::autoreply {
namespace {

// Pins how the language of an answer is picked and how a suggestion line gets into contacts. The
// agent path turns a contact's code into its canonical form and uses the agent's default for a
// blank or unusable one; the rule path uses its default for a blank code and passes "en_us"
// through unchanged. The note test seeds live, deleted and archived contacts once and then makes
// several calls on the same rows, so its expectations depend on the order of those calls.
TEST(ReplyLanguage, AgentsNormaliseTheContactLanguageAndRulesTakeItAsStored) {
    records::AutoReplyAgent agent;
    agent.default_language = "fr";
    PendingMessage m;
    const std::pair<const char*, const char*> agent_cases[] = {{"en_us", "en-US"}, {"", "fr"}, {"not a code", "fr"}};
    for (const auto& [contact, expected] : agent_cases) {
        m.language = contact;
        EXPECT_EQ(agent_reply_language(m, agent), expected) << contact;
    }
    const std::pair<const char*, const char*> rule_cases[] = {{"   ", "de"}, {"", "de"}, {"en_us", "en_us"}};
    for (const auto& [contact, expected] : rule_cases) {
        m.language = contact;
        EXPECT_EQ(rule_reply_language(m, "de"), expected) << contact;
    }
}

class ContactNoteTest : public AutoReplyDatabaseTest {
  protected:
    std::string notes(int id) {
        return value("SELECT notes FROM contacts WHERE id = " + std::to_string(id)).value_or("<none>");
    }
};

TEST_F(ContactNoteTest, TheLineGoesToEveryLiveContactOfTheSender) {
    sql("INSERT INTO contacts (id, email, notes, consent_source, updated_at) VALUES "
        "(1, 'ann@example.com', '', 'form', '2020-01-01 00:00:00'), "
        "(2, 'ANN@example.com', 'Met at the fair', 'form', '2020-01-01 00:00:00'), "
        "(3, 'ann@example.com', 'Gone', 'form', '2020-01-01 00:00:00'), "
        "(4, 'ann@example.com', 'Archived', 'form', '2020-01-01 00:00:00'), "
        "(5, 'bob@example.com', '  ', 'form', '2020-01-01 00:00:00')");
    sql("UPDATE contacts SET status = 'deleted' WHERE id = 3");
    sql("UPDATE contacts SET archived_at = '2021-01-01 00:00:00' WHERE id = 4");
    // 2026-03-01 10:20:30 UTC
    const std::chrono::system_clock::time_point now{std::chrono::seconds(1772360430)};
    // The stamp stops at the minute: 10:20:30 is written as 10:20.
    const std::string line = "[Auto reply suggestion \u00b7 2026-03-01 10:20 UTC] Offer the yearly plan";

    // A suggestion of nothing but whitespace answers false and writes nothing. This runs first,
    // while contact 1 still has its empty note.
    EXPECT_FALSE(append_reply_suggestion_note(state_->database_path, "ann@example.com", " \n", now));
    EXPECT_EQ(notes(1), "");
    // The address differs in case from both live rows and the text has outer blanks, so one call
    // covers matching without case, trimming and both ways of writing: contact 1 gets the line
    // alone, contact 2 keeps its text and gets the line after a newline.
    EXPECT_TRUE(
        append_reply_suggestion_note(state_->database_path, "Ann@Example.com", "  Offer the yearly plan ", now));
    EXPECT_EQ(notes(1), line);
    EXPECT_EQ(notes(2), "Met at the fair\n" + line);
    EXPECT_EQ(notes(3), "Gone");
    EXPECT_EQ(notes(4), "Archived");
    EXPECT_NE(value("SELECT updated_at FROM contacts WHERE id = 2"), "2020-01-01 00:00:00");
    // Contact 5 holds two spaces. A blank note is replaced rather than extended, so no newline
    // comes before the line.
    EXPECT_TRUE(append_reply_suggestion_note(state_->database_path, "bob@example.com", "Call back", now));
    EXPECT_EQ(notes(5), "[Auto reply suggestion \u00b7 2026-03-01 10:20 UTC] Call back");
    EXPECT_FALSE(append_reply_suggestion_note(state_->database_path, "nobody@example.com", "x", now));
}

} // namespace
} // namespace quill::autoreply
