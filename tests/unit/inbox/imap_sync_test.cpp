#include <gtest/gtest.h>

#include <numeric>

#include "inbox/imap_sync.h"
#include "inbox/parsed_message.h"

namespace quill::inbox {
namespace {

NotificationState saved(std::optional<std::string> mailbox, std::optional<std::int64_t> uid_validity,
                        std::optional<std::int64_t> last_uid) {
    // Aggregate initialisation, so the values must stay in the order in which NotificationState
    // declares its fields.
    return {std::move(mailbox), uid_validity, last_uid};
}

TEST(NotificationWatermark, MatchesOnlyTheSameMailboxUnderTheSameUidValidity) {
    struct Case {
        NotificationState state;
        std::string mailbox;
        std::optional<std::uint32_t> uid_validity;
        bool matches;
    };
    // An unknown UIDVALIDITY matches only another unknown one; if just one side has a value, the
    // state does not match. The mailbox name must be present and equal as well.
    const std::vector<Case> cases = {
        {saved("INBOX", 42, 10), "INBOX", 42, true},
        {saved("INBOX", std::nullopt, 10), "INBOX", std::nullopt, true},
        {saved(std::nullopt, std::nullopt, std::nullopt), "INBOX", std::nullopt, false}, // never synchronised
        {saved("inbox", 42, 10), "INBOX", 42, false},                                    // byte for byte
        {saved("INBOX", 42, 10), "INBOX", 43, false},                                    // server renumbered
        {saved("INBOX", 42, 10), "INBOX", std::nullopt, false},
        {saved("INBOX", std::nullopt, 10), "INBOX", 42, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notification_state_matches(c.state, c.mailbox, c.uid_validity), c.matches)
            << c.state.mailbox.value_or("NULL") << " " << c.state.uid_validity.value_or(-1);
    }
}

TEST(NotificationWatermark, NeverMovesBackWhileMatchingAndNotifiesOnlyAboveIt) {
    const auto state = saved("INBOX", 42, 300);
    // While the state matches, the result is the larger of the saved and the current UID, so 250
    // against 300 stays at 300. Otherwise mail up to 300 could be announced twice.
    EXPECT_EQ(next_notification_uid(state, "INBOX", 42, 250), 300); // mail deleted on the server
    EXPECT_EQ(next_notification_uid(state, "INBOX", 42, 320), 320);
    EXPECT_EQ(next_notification_uid(state, "INBOX", 7, 5), 5); // new UIDVALIDITY starts again
    EXPECT_EQ(next_notification_uid(saved("INBOX", 42, std::nullopt), "INBOX", 42, 0), 0);

    EXPECT_TRUE(is_new_mail_uid(state, "INBOX", 42, 301));
    EXPECT_FALSE(is_new_mail_uid(state, "INBOX", 42, 300));
    // UID 301 is above 300, but the saved number belongs to another UIDVALIDITY and says nothing
    // about this one. Without a matching state nothing is new, so a first synchronisation does not
    // announce old mail.
    EXPECT_FALSE(is_new_mail_uid(state, "INBOX", 7, 301));
    EXPECT_FALSE(is_new_mail_uid(saved(std::nullopt, std::nullopt, std::nullopt), "INBOX", std::nullopt, 1));
}

// Both ends are included: range(151, 250) holds 100 UIDs. The size is computed unsigned, so a
// start more than one above the end would wrap to a huge allocation.
std::vector<std::uint32_t> range(std::uint32_t from, std::uint32_t to) {
    std::vector<std::uint32_t> out(to - from + 1);
    std::iota(out.begin(), out.end(), from);
    return out;
}

TEST(SyncUidChoice, NewestHundredPlusEverythingAboveTheWatermarkPlusUnread) {
    const auto all = range(1, 250);
    const auto none = saved(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(choose_sync_uids(all, none, "INBOX", 42, {}), range(151, 250));
    EXPECT_EQ(choose_sync_uids(range(1, 30), none, "INBOX", 42, {}), range(1, 30));
    EXPECT_TRUE(choose_sync_uids({}, none, "INBOX", 42, {}).empty());
    // 150 arrivals since a watermark of 100 are all chosen, however many they are.
    EXPECT_EQ(choose_sync_uids(all, saved("INBOX", 42, 100), "INBOX", 42, {}), range(101, 250));
    // A watermark of another UIDVALIDITY does not count.
    EXPECT_EQ(choose_sync_uids(all, saved("INBOX", 41, 100), "INBOX", 42, {}), range(151, 250));
    // Unread mail of any age, each UID once.
    auto with_unread = range(151, 250);
    with_unread.insert(with_unread.begin(), {3, 9});
    // The unread UIDs come unsorted, and 200 is already among the newest hundred. The result is
    // still ascending and without duplicates: 3, 9, then 151 to 250, 102 in all.
    EXPECT_EQ(choose_sync_uids(all, none, "INBOX", 42, {9, 3, 200}), with_unread);
}

TEST(PlaceholderMessage, KeepsTheReadableHeadersAndTheReason) {
    // Each line probes one header rule: the leading "From " line has no header name and must not
    // be taken for the sender, "from:" matches in any case, and the folded subject is joined with
    // a single space. The blank line ends the headers, so the second Subject is body text and is
    // ignored.
    const std::string raw = "From Someone Mon Dec 14 10:00:00 2026\r\n"
                            "from: \"Ann Lee\" <Ann@Example.com>\r\n"
                            "Subject: Hello\r\n world\r\n"
                            "Message-ID: <x@example.com>\r\n"
                            "Date: Mon, 14 Dec 2026 10:00:00 +0000\r\n"
                            "\r\n"
                            "Subject: not a header\r\n";
    const ParsedMessage m = placeholder_message(raw, 7, true, false, "Unable to parse an incoming message: broken");
    EXPECT_EQ(m.uid, 7u);
    EXPECT_TRUE(m.is_read);
    EXPECT_EQ(m.sender_name, "Ann Lee");
    EXPECT_EQ(m.sender_email, "ann@example.com");
    EXPECT_EQ(m.subject, "Hello world");
    EXPECT_EQ(m.message_id, "<x@example.com>");
    EXPECT_EQ(m.received_at, "2026-12-14T10:00:00+00:00");
    EXPECT_EQ(m.snippet, "Unable to parse an incoming message: broken");
    EXPECT_TRUE(m.text_body.empty());
    EXPECT_TRUE(m.attachments.empty());

    // With no headers at all the subject is empty, but received_at must still be filled in.
    const ParsedMessage bare = placeholder_message("", 8, false, false, "reason");
    EXPECT_EQ(bare.subject, "");
    EXPECT_FALSE(bare.received_at.empty());
}

} // namespace
} // namespace quill::inbox
