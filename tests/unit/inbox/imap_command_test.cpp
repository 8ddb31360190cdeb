/*
 * Pins down the exact bytes sent for IMAP commands: arguments, mailbox names and UID sets. The
 * command builder yields a list of pieces, where one ending in a literal marker such as {4} is
 * followed by a piece that starts with those bytes. Text that cannot be encoded must throw
 * ImapError.
 */
#include "inbox/imap_command.h"

#include <gtest/gtest.h>

#include "inbox/imap_error.h"

using namespace quill::inbox;

namespace {

std::vector<std::string> login(std::string_view user, std::string_view password) {
    return ImapCommand("A1", "LOGIN").string(user).string(password).finish();
}

TEST(ImapCommand, StringsAreQuotedOrSentAsLiterals) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(login("me", "secret"), (Pieces{"A1 LOGIN \"me\" \"secret\"\r\n"}));
    EXPECT_EQ(login("a\"b\\c", ""), (Pieces{"A1 LOGIN \"a\\\"b\\\\c\" \"\"\r\n"}));
    // CR, LF and 8-bit bytes cannot stand in a quoted string.
    EXPECT_EQ(login("me", "p\r\nw"), (Pieces{"A1 LOGIN \"me\" {4}\r\n", "p\r\nw\r\n"}));
    // The marker counts bytes, not letters: ë takes two in UTF-8, so three letters give {4}. The
    // next argument follows the literal in the same piece.
    EXPECT_EQ(login("zoë", "x"), (Pieces{"A1 LOGIN {4}\r\n", "zoë \"x\"\r\n"}));
    EXPECT_EQ(login(std::string(1001, 'a'), "x").size(), 2u);
    EXPECT_THROW(login(std::string("a\0b", 3), "x"), ImapError);
    EXPECT_EQ(ImapCommand("A7", "UID FETCH").atom("1:3").atom("(UID)").finish(),
              (Pieces{"A7 UID FETCH 1:3 (UID)\r\n"}));
}

TEST(ImapCommand, MailboxNamesInModifiedUtf7) {
    // Encoded runs are base64 of UTF-16 with "," in place of "/", so the emoji goes through its
    // surrogate pair D83D DE00.
    const std::pair<std::string, std::string> cases[] = {
        {"INBOX", "INBOX"},
        {"Tom & Jerry", "Tom &- Jerry"},
        {"Entwürfe", "Entw&APw-rfe"},
        {"~peter/mail/日本語/台北", "~peter/mail/&ZeVnLIqe-/&U,BTFw-"},
        {"😀", "&2D3eAA-"},
        {"a\tb", "a&AAk-b"},
        {"", ""},
    };
    for (const auto& [name, wire] : cases)
        EXPECT_EQ(encode_mailbox_name(name), wire) << name;
    for (const char* bad : {"\xff", "\xc3", "\xc0\x80", "\xed\xa0\x80"})
        EXPECT_THROW(encode_mailbox_name(bad), ImapError) << bad;
}

TEST(ImapCommand, UidSetsAreRangesCutToLength) {
    using Sets = std::vector<std::string>;
    EXPECT_EQ(uid_sets({}), Sets{});
    EXPECT_EQ(uid_sets({62, 1, 2, 3, 60, 90, 63, 3}, 900), (Sets{"1:3,60,62:63,90"}));
    EXPECT_EQ(uid_sets({4294967295u, 4294967294u}), (Sets{"4294967294:4294967295"}));
    // The limit counts characters: "1,3,5" fills all 5, so 7 opens a new set, and a range such as
    // 20:21 is not split.
    EXPECT_EQ(uid_sets({1, 3, 5, 7, 9, 20, 21}, 5), (Sets{"1,3,5", "7,9", "20:21"}));
}

} // namespace
