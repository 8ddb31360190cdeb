// What an agent's prompt quotes: the knowledge files chosen for a message within their budget, the attachments
// it may name, and the earlier conversation with the sender.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "ai_agent_fixture.h"
#include "autoreply/agent_knowledge.h"
#include "autoreply/conversation.h"
#include "autoreply/match_text.h"
#include "autoreply/term_scan.h"

namespace quill::autoreply {
namespace {

// Starts with the matching behind knowledge selection, then covers the two loaders that read
// stored data. A message is normalized and broken into terms, the terms are counted in each file's
// name and text, and the counts set the order in which files are quoted. The fixtures put rows and
// stored files in place first and then call a loader with the database path, so every load sees
// the state left by the statements before it. In the scanner itself overlapping terms count
// separately, while a repeated or empty term adds nothing.
TEST(TermScanner, CountsEachTermThatOccursAsASubstringOnce) {
    const struct {
        std::vector<std::string> terms;
        std::string text;
        std::size_t count;
    } cases[] = {
        {{"ship", "shipping", "hipp", "ping"}, "free shipping", 4},
        {{"abcd", "bcde"}, "abc bcd abce", 0},
        {{"aaaa", "aaaa", ""}, "aaaaaaa", 1},
        {{"order", "der", "refund"}, "the order", 2},
        {{}, "anything", 0},
        {{"café"}, "un café", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TermScanner(c.terms).count_in(c.text), c.count) << c.text;
    // "shipping" is found only across the join of "free ship" and "ping", so both terms count. A
    // scanner that started afresh at each piece would find just "ping" and return 1.
    EXPECT_EQ(TermScanner({"shipping", "ping"}).count_in({"free ship", "ping"}), 2u) << "pieces read as one text";
}

// Terms come back lowercased, sorted and without duplicates. "the", "of", "my" and "123" are too
// short, while "with" stays, although the routing words drop it as a stop word.
TEST(KnowledgeTerms, PiecesOfFourBytesOrMoreStopWordsIncluded) {
    EXPECT_EQ(knowledge_terms("With the Refund, refund of my ORDER 123 1234"),
              (std::vector<std::string>{"1234", "order", "refund", "with"}));
}

// Each test starts with agent 1 and no resources of its own, adds files with resource() and
// inspects what the loader returns.
class KnowledgeTest : public AiAgentTest {
  protected:
    void SetUp() override {
        AiAgentTest::SetUp();
        agent({.id = 1});
    }
    // The message is normalized here because the loader is handed match text, not the raw message.
    // The agent is read again on each call.
    AgentKnowledge load(const std::string& message) {
        return load_agent_knowledge(state_->database_path, read_agent(1), normalize_match_text(message));
    }
    // Returns the sentence of the user error. The "<loaded>" marker makes a load that unexpectedly
    // succeeds show up as a plain mismatch, and an exception of another type still fails the test.
    std::string load_failure() {
        try {
            load("hi");
        } catch (const commands::UserError& e) {
            return e.sentence();
        }
        return "<loaded>";
    }
    // The display names of the blocks of a knowledge text, in order.
    static std::vector<std::string> block_names(const std::string& text) {
        std::vector<std::string> names;
        // The marker "\n\n### " is six bytes long, so the name runs from at + 6 to the next line
        // feed. File contents used with this helper must not contain the marker themselves, or
        // they would be listed as blocks.
        for (std::size_t at = text.find("\n\n### "); at != std::string::npos; at = text.find("\n\n### ", at + 1))
            names.push_back(text.substr(at + 6, text.find('\n', at + 6) - at - 6));
        return names;
    }
};

TEST_F(KnowledgeTest, TheEightBestScoringFilesAreQuotedEqualScoresByName) {
    // Scores for "refund shipping invoice": k0 3, k1 2, k2..k9 0 except k7 (1 through its name).
    resource(1, "k0.txt", "Refund and shipping and invoice rules.");
    resource(1, "k1.txt", "refunds for SHIPPING");
    for (int i = 2; i <= 9; ++i)
        resource(1, "k" + std::to_string(i) + ".txt", "Opening hours " + std::to_string(i));
    resource(1, "k7 invoice.txt", "nothing here");
    // Ten files stay enabled, so the limit of eight leaves out k8.txt and k9.txt. Without this
    // update k7.txt would still not be quoted, as k2 to k6 already fill the places left after the
    // three scoring files.
    sql("UPDATE auto_reply_resources SET enabled = 0 WHERE display_name = 'k7.txt'");
    const AgentKnowledge k = load("Refund shipping invoice?");
    EXPECT_EQ(block_names(k.knowledge_text), (std::vector<std::string>{"k0.txt", "k1.txt", "k7 invoice.txt", "k2.txt",
                                                                       "k3.txt", "k4.txt", "k5.txt", "k6.txt"}));
    // A block is the marker, the name, a line feed and the contents. Nothing is added after the
    // contents, because the next block's marker brings its own blank line.
    const std::string first = "\n\n### k0.txt\nRefund and shipping and invoice rules.\n\n### k1.txt\n";
    EXPECT_EQ(k.knowledge_text.substr(0, first.size()), first);
    EXPECT_TRUE(k.attachment_names.empty());
}

TEST_F(KnowledgeTest, TheBudgetCountsContentsAndStopsAtTheFirstFileThatDoesNotFit) {
    // The term puts this file first. Its block takes 100,012 bytes: a 12-byte header, "\n\n###
    // a.txt\n", and 100,000 bytes of contents. The 39,988 bytes of b.txt then bring the sum to
    // 140,000, with b's own header not counted against it.
    resource(1, "a.txt", "refund " + std::string(99'993, 'x'));     // 100,000 bytes, scores 1
    resource(1, "b.txt", std::string(140'000 - 100'000 - 12, 'y')); // fits exactly after a's header
    resource(1, "c.txt", "z");                                      // one byte too many
    const AgentKnowledge k = load("refund");
    EXPECT_EQ(block_names(k.knowledge_text), (std::vector<std::string>{"a.txt", "b.txt"}));

    // A first file over the budget alone leaves the knowledge empty, smaller files after it too.
    sql("DELETE FROM auto_reply_resources");
    // Contents of 140,007 bytes with a score of 1, so this file is tried before small.txt, which
    // scores 0. Selection ends there instead of going on to a file that would fit.
    resource(1, "big.txt", "refund " + std::string(140'000, 'x'));
    resource(1, "small.txt", "tiny");
    EXPECT_EQ(load("refund").knowledge_text, "");
}

TEST_F(KnowledgeTest, AttachmentsAreListedByNameAndAnyMissingFileFailsTheLoad) {
    // Added in the reverse of the expected order, so the list has to be sorted by name rather than
    // by insertion.
    resource(1, "b.pdf", "%PDF", "attachment");
    const auto a = resource(1, "A.pdf", "%PDF", "attachment");
    const auto notes = resource(1, "notes.txt", "text");
    EXPECT_EQ(load("hi").attachment_names, (std::vector<std::string>{"A.pdf", "b.pdf"}));

    // Only the file goes; its row stays, and that mismatch is what makes the load fail.
    std::filesystem::remove(stored_path(a.id));
    EXPECT_EQ(load_failure(), "Attachment not found in Quillstone storage: A.pdf");
    // The row has to go too, or the missing attachment would keep failing the load and hide the
    // knowledge file errors checked next.
    sql("DELETE FROM auto_reply_resources WHERE id = " + std::to_string(a.id));

    // A knowledge copy that is not UTF-8, or a stored path outside the agent's folder, is not read.
    const struct {
        std::string how;
        std::function<void()> spoil;
    } spoiled[] = {
        {"not UTF-8", [&] { std::ofstream(stored_path(notes.id), std::ios::binary) << "caf\xe9"; }},
        {"outside",
         [&] {
             sql("UPDATE auto_reply_resources SET stored_path = '" + (files_ / "notes.txt").string() +
                 "' WHERE id = " + std::to_string(notes.id));
         }},
    };
    for (const auto& s : spoiled) {
        // The first change is not undone before the second. The lone byte 0xE9 opens a multi-byte
        // sequence that never continues, and the temporary stream closes at the end of its
        // statement, so the bytes are on disk before the load.
        s.spoil();
        EXPECT_EQ(load_failure(), "Knowledge file not found in Quillstone storage: notes.txt") << s.how;
    }
}

class ConversationTest : public AiAgentTest {
  protected:
    // The id doubles as the uid. Values are pasted into the SQL text, so a single quote in an
    // argument would break the statement.
    void mail(int id, int account, const std::string& folder, const std::string& from, const std::string& to,
              const std::string& at, const std::string& subject, const std::string& text,
              const std::string& html = "") {
        sql("INSERT INTO incoming_emails (id, smtp_account_id, uid, local_folder, sender_email, to_line, received_at, "
            "subject, text_body, html_body) VALUES (" +
            std::to_string(id) + ", " + std::to_string(account) + ", " + std::to_string(id) + ", '" + folder + "', '" +
            from + "', '" + to + "', '" + at + "', '" + subject + "', '" + text + "', '" + html + "')");
    }
    // Stands for message 10 from Ann on account 1, whether or not such a row exists. The count
    // limits how many earlier mails are returned.
    std::string context(std::int64_t count) {
        PendingMessage m;
        m.id = 10;
        m.smtp_account_id = 1;
        m.sender_email = "ann@example.com";
        return load_conversation_context(state_->database_path, m, count);
    }
};

// Rows 3 and 4 each differ in one respect, the sender or the account, and must be left out. Row 10
// matches on both and is excluded as the message being answered. Addresses compare without regard
// to letter case, and mail in the archive counts as well.
TEST_F(ConversationTest, TheSendersMailAndTheAnswersToItOldestFirstWithoutTheMessageItself) {
    EXPECT_EQ(context(5), "") << "no earlier mail";
    mail(10, 1, "inbox", "ann@example.com", "", "2026-01-05T00:00:00+00:00", "Now", "the message itself");
    mail(1, 1, "inbox", "ANN@example.com", "", "2026-01-01T00:00:00+00:00", "First", "Hello");
    // A sent mail belongs to the conversation through its recipient line, not its sender. Its text
    // body is empty, so the text is taken from the HTML.
    mail(2, 1, "sent", "owner@example.org", "Ann@Example.com", "2026-01-02T00:00:00+00:00", "Re: First", "",
         "<p>Hi <b>Ann</b></p>");
    mail(3, 1, "inbox", "bob@example.com", "", "2026-01-03T00:00:00+00:00", "Other", "not hers");
    mail(4, 2, "inbox", "ann@example.com", "", "2026-01-03T00:00:00+00:00", "Other account", "not here");
    mail(5, 1, "archive", "ann@example.com", "", "2026-01-04T00:00:00+00:00", "Second", "  Again  ");
    EXPECT_EQ(context(5),
              "Customer | First\nHello\n\n---\n\nSupport | Re: First\nHi Ann\n\n---\n\nCustomer | Second\n  Again  ");
    // The limit keeps the latest mails, yet they are still listed oldest first, so "First" is the
    // one dropped.
    EXPECT_EQ(context(2), "Support | Re: First\nHi Ann\n\n---\n\nCustomer | Second\n  Again  ") << "the newest two";
}

} // namespace
} // namespace quill::autoreply
