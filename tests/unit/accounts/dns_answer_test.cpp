/*
 * Builds DNS reply messages byte by byte and feeds them to the MX and TXT readers, so parsing is
 * tested without any network. The small builders nest: a name goes into record data, and the data
 * goes into a whole reply. Broken messages are made by damaging a well-formed one, and the readers
 * must then give no result, which differs from an empty list.
 */
#include "accounts/dns_resolver.h"

#include <gtest/gtest.h>

using namespace quill::accounts::dns;

namespace {

using Bytes = std::vector<unsigned char>;

// Writes each label after its length byte and ends with a zero byte: {"mail", "org"} becomes 4 m a
// i l 3 o r g 0.
Bytes name(std::initializer_list<std::string_view> labels) {
    Bytes out;
    for (const auto label : labels) {
        out.push_back(static_cast<unsigned char>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
    return out;
}

// An answer to a question for example.org of `type`, with the given records, each owned by the question's name.
Bytes answer(std::uint16_t type, const std::vector<std::pair<std::uint16_t, Bytes>>& records) {
    // The 12-byte header: id 1, the flags of a normal reply, one question, the number of answers,
    // and no authority or additional records. Counts and lengths here fill only the low byte, so
    // they must stay below 256.
    Bytes out = {0, 1, 0x81, 0x80, 0, 1, 0, static_cast<unsigned char>(records.size()), 0, 0, 0, 0};
    const Bytes question = name({"example", "org"});
    out.insert(out.end(), question.begin(), question.end());
    out.insert(out.end(), {0, static_cast<unsigned char>(type), 0, 1});
    for (const auto& [record_type, data] : records) {
        // 0xC0 0x0C points to offset 12, just past the header, where the question's name starts.
        // After it come the type, class 1, a lifetime of 256 seconds and the data length.
        out.insert(out.end(), {0xC0, 0x0C, 0, static_cast<unsigned char>(record_type), 0, 1, 0, 0, 1, 0, 0,
                               static_cast<unsigned char>(data.size())});
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// MX data is a 16-bit preference followed by the mail server's name.
Bytes mx(std::uint8_t preference, Bytes exchange) {
    exchange.insert(exchange.begin(), {0, preference});
    return exchange;
}

} // namespace

TEST(DnsAnswer, ReadsMxRecordsWithCompressedAndNullNames) {
    // Type 15 is MX and 5 is CNAME, so three of the four records count. The second name is the
    // label "mx2" followed by a pointer to example.org, and the lone zero byte is the empty name.
    const auto records = read_mx_answer(answer(15, {{15, mx(10, name({"mail", "example", "org"}))},
                                                    {15, mx(20, {3, 'm', 'x', '2', 0xC0, 0x0C})},
                                                    {15, mx(0, {0})},
                                                    {5, name({"other", "org"})}}));
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0].exchange, "mail.example.org");
    EXPECT_EQ((*records)[1].exchange, "mx2.example.org");
    EXPECT_EQ((*records)[1].preference, 20);
    EXPECT_EQ((*records)[2].exchange, "");
    // Only a CNAME: no MX, which is no failure.
    EXPECT_EQ(read_mx_answer(answer(15, {{5, name({"other", "org"})}}))->size(), 0u);
}

TEST(DnsAnswer, JoinsTxtStringsAndRefusesBrokenMessages) {
    // Type 16 is TXT. One record holds "abc" and "de", which are joined; the other holds a single
    // empty string and still yields an entry.
    const auto texts = read_txt_answer(answer(16, {{16, {3, 'a', 'b', 'c', 2, 'd', 'e'}}, {16, {0}}}));
    ASSERT_TRUE(texts);
    EXPECT_EQ(*texts, (std::vector<std::string>{"abcde", ""}));
    // A string longer than its record, a message cut short, a name pointing at itself, no message at all.
    EXPECT_FALSE(read_txt_answer(answer(16, {{16, {9, 'a'}}})));
    Bytes cut = answer(15, {{15, mx(10, name({"mail", "example", "org"}))}});
    // Drops the last four bytes, "org" and the closing zero, while the record's length and the
    // label's length byte still promise them.
    cut.resize(cut.size() - 4);
    EXPECT_FALSE(read_mx_answer(cut));
    Bytes loop = answer(15, {{15, mx(10, {0xC0, 0x00})}});
    // The message is 45 bytes long and its last two, at offsets 43 and 44, are the pointer.
    // Writing 43 into the final byte makes it point to itself, so a reader that followed it
    // without a limit would never end.
    loop[loop.size() - 1] = static_cast<unsigned char>(loop.size() - 2);
    EXPECT_FALSE(read_mx_answer(loop));
    EXPECT_FALSE(read_mx_answer({}));
}
