// The attachments of a one-off message: file names, strict Base64 and the size limits.
#include <gtest/gtest.h>

#include <string>

#include "commands/errors.h"
#include "mail/base64.h"
#include "mail/outgoing_attachments.h"

namespace quill::mail {
namespace {

// Takes the data before the type so that the type can be left out, while the record holds the type
// first. All three are strings, so a swap would compile unnoticed.
records::CampaignAttachmentInput item(std::string filename, std::string data, std::string type = "text/plain") {
    return {std::move(filename), std::move(type), std::move(data)};
}

// Catches the one exception type meant for users; any other escapes and fails the test. The fixed
// text for success cannot be confused with a refusal.
std::string refusal(const std::vector<records::CampaignAttachmentInput>& items) {
    try {
        collect_outgoing_attachments(items);
    } catch (const commands::UserError& e) {
        return e.sentence();
    }
    return "<no failure>";
}

// Base64 text of `bytes` zero bytes: "AAAA" per three, with canonical padding.
std::string zeros_base64(std::size_t bytes) {
    // Five bytes, for example, give "AAAA" for the first three and "AAA=" for the other two. The
    // padding has to be exact, since the decoder refuses anything else.
    std::string text((bytes / 3) * 4, 'A');
    if (bytes % 3 == 1) text += "AA==";
    if (bytes % 3 == 2) text += "AAA=";
    return text;
}

TEST(AttachmentFileName, KeepsTheLastComponentOfAWindowsOrUnixPath) {
    // Both kinds of slash separate components, whatever the platform. Outer blanks go first, so
    // "folder/   " ends in a slash and gives "folder", while in "folder/  /" the last component is
    // itself blank and gives nothing. A drive prefix is dropped, and a bare drive or share has no
    // file name.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"report.pdf", "report.pdf"},
        {"  C:\\Users\\ann\\Documents\\report.pdf  ", "report.pdf"},
        {"/home/ann/notes.txt", "notes.txt"},
        {"mixed\\folders/last one.txt", "last one.txt"},
        {"folder/report.pdf/.", "report.pdf"},
        {"folder\\trailing\\", "trailing"},
        {"C:report.pdf", "report.pdf"},
        {"\\\\server\\share\\deep\\file.bin", "file.bin"},
        {"   ", std::nullopt},
        {".", std::nullopt},
        {"C:\\", std::nullopt},
        {"\\\\server\\share", std::nullopt},
        {"folder/..", std::nullopt},
        {"folder/   ", "folder"},
        {"folder/  /", std::nullopt},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(attachment_file_name(given), expected) << given;
}

// "aGl=" is refused although its length and letters are right: its "l" has the value 37, whose two
// lowest bits belong to no byte and must be zero. The "k" in "aGk=" is 36 and passes.
TEST(Base64, DecodesOnlyCanonicalTextWithoutWhiteSpace) {
    EXPECT_EQ(decode_base64("aGVsbG8=").bytes, "hello");
    EXPECT_EQ(decode_base64("aGk=").bytes, "hi");
    EXPECT_EQ(decode_base64("").bytes, "");
    EXPECT_EQ(decode_base64("+/8=").bytes, std::string("\xfb\xff", 2));
    for (const char* bad : {"aGVsbG8", "aGVs\nbG8=", "aGVsbG8 ", "aG=sbG8=", "aGk_", "aGl=", "====", "-_8="})
        EXPECT_FALSE(decode_base64(bad).ok()) << bad;
    // The size comes from the text alone: 8 characters stand for 6 bytes, less 1 for the padding.
    // Seven characters are no whole number of groups and give no size.
    EXPECT_EQ(base64_decoded_size("aGVsbG8="), 5u);
    EXPECT_EQ(base64_decoded_size("aGk"), std::nullopt);
}

// Blanks around the Base64 are trimmed before the strict decoding, a blank type becomes
// application/octet-stream, and empty data is a valid, empty attachment.
TEST(CollectOutgoingAttachments, DecodesInOrderWithNamesAndTypes) {
    const auto attachments = collect_outgoing_attachments(
        {item("C:\\tmp\\a.txt", "  aGVsbG8=\n"), item("b.bin", "", "   "), item("c", "aGk=", "notatype")});
    ASSERT_EQ(attachments.size(), 3u);
    EXPECT_EQ(attachments[0].filename, "a.txt");
    EXPECT_EQ(attachments[0].data, "hello");
    EXPECT_EQ(attachments[0].content_type, "text/plain");
    EXPECT_EQ(attachments[1].content_type, "application/octet-stream");
    EXPECT_EQ(attachments[1].data, "");
    // Judged later, when the message is built.
    EXPECT_EQ(attachments[2].content_type, "notatype");

    // The entries for the sent copy keep name and decoded size, 5 for "hello", but have no id and
    // are marked as not available.
    const auto entries = to_sent_copy_attachments(attachments);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].size_bytes, 5);
    EXPECT_FALSE(entries[0].id.has_value());
    EXPECT_FALSE(entries[0].is_available);
    EXPECT_EQ(entries[2].filename, "c");
}

// A valid item comes first, so the refusal is seen to come from the second. The decoding sentence
// names the file without its folder, and the line break inside the data is not trimmed away as an
// outer one would be.
TEST(CollectOutgoingAttachments, RefusesTheFirstUnusableItem) {
    EXPECT_EQ(refusal({item("ok.txt", "aGk="), item("  ", "aGk=")}), "Every attachment must have a valid filename.");
    const std::string broken = refusal({item("dir/notes.txt", "aGVs\nbG8=")});
    EXPECT_EQ(broken.rfind("Unable to decode attachment notes.txt: ", 0), 0u) << broken;
}

// 20,000,000 + 6,214,400 is 26,214,400, exactly 25 times 1024 times 1024, and is accepted. One
// byte more in either file is refused, and both files stay below the per-file limit, so the total
// alone decides.
TEST(CollectOutgoingAttachments, KeepsThePerFileAndTotalLimitsToTheByte) {
    EXPECT_EQ(refusal({item("max.bin", zeros_base64(kMaxAttachmentBytes))}), "<no failure>");
    EXPECT_EQ(refusal({item("big.bin", zeros_base64(kMaxAttachmentBytes + 1))}),
              "big.bin exceeds the 20 MB per-file attachment limit.");
    EXPECT_EQ(refusal({item("a", zeros_base64(20'000'000)), item("b", zeros_base64(6'214'400))}), "<no failure>");
    EXPECT_EQ(refusal({item("a", zeros_base64(20'000'001)), item("b", zeros_base64(6'214'400))}),
              "Email attachments exceed the 25 MB total limit.");
    EXPECT_EQ(refusal({item("a", zeros_base64(20'000'000)), item("b", zeros_base64(6'214'401))}),
              "Email attachments exceed the 25 MB total limit.");
}

TEST(CollectOutgoingAttachments, JudgesTheSizeFromTheTextBeforeDecodingIt) {
    // Not Base64 at all, but long enough to decode to more than the limit: refused for its size, undecoded.
    const std::string oversized(((kMaxAttachmentBytes / 3) + 1) * 4, '!');
    // The text stands for (limit / 3 + 1) * 3 bytes, just above the limit. Decoding it first would
    // have given the sentence about an attachment that cannot be decoded.
    EXPECT_EQ(refusal({item("huge.bin", oversized)}), "huge.bin exceeds the 20 MB per-file attachment limit.");
}

// "QR==" and "QUJ=" differ from accepted texts in their last letter alone. "R" is 17, and after
// two padding signs its four lowest bits must be zero, as they are in "Q", 16.
TEST(StrictBase64, AcceptsOnlyCanonicalPaddedText) {
    const std::pair<const char*, const char*> accepted[] = {
        {"", ""}, {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"+/8=", "\xfb\xff"}};
    for (const auto& [text, bytes] : accepted) {
        const auto decoded = decode_base64(text);
        ASSERT_TRUE(decoded.ok()) << text;
        EXPECT_EQ(decoded.bytes, bytes) << text;
    }
    for (const char* text :
         {"QQ", "QUI", "QR==", "QUJ=", "Q===", "QQ=A", "QU JD", "QU\nJD", "-_8=", "QUJD====", "====", "QUJD\r\n"}) {
        // A refusal must also carry an error text, since the sentence shown for a broken
        // attachment ends with a reason.
        const auto decoded = decode_base64(text);
        ASSERT_FALSE(decoded.ok()) << text;
        EXPECT_FALSE(decoded.error.empty()) << text;
    }
}

} // namespace
} // namespace quill::mail
