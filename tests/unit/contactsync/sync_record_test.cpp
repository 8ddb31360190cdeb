/*
 * Tests how a snapshot of contacts is read from JSON and written back. The reading tests start
 * from one valid contact held as text and alter a member or two. They wrap the result in a
 * one-entry snapshot, so a fault in the contact comes out as an exception from the whole parse.
 * The writing tests lay out a snapshot built in code, compare the text and mostly read it again.
 * Two tests feed the parser through a callback in small pieces, where the result must not depend
 * on how the text is cut. The tests share helpers but no state, so they can run in any order.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "contactsync/sync_json.h"

namespace quill::contactsync {
namespace {

// A peer's contact as key and raw JSON value pairs, in table order, to be varied case by case.
struct ContactText {
    // Values are raw JSON, so a string carries its own quotes: 30 is a number and "30" with quotes
    // is text. The order counts, because array() drops the keys and leaves only the position to
    // tell values apart. There are 26 members, just as many as the array form requires. A vector
    // keeps the order and, unlike a map, can hold the same key twice.
    std::vector<std::pair<std::string, std::string>> members{
        {"firstName", R"("Ada")"},
        {"lastName", R"("Lovelace")"},
        {"displayName", R"("Ada L")"},
        {"displayNameCustom", "true"},
        {"email", R"("ada@example.com")"},
        {"phone", R"("+44 1")"},
        {"address", R"("")"},
        {"postalCode", R"("")"},
        {"countryName", R"("")"},
        {"countryCode", R"("GB")"},
        {"company", R"("")"},
        {"jobTitle", R"("")"},
        {"birthday", R"("1815-12-10")"},
        {"language", R"("")"},
        {"languageCode", R"("en")"},
        {"currencyCode", R"("GBP")"},
        {"taxNumber", R"("")"},
        {"leadSource", R"("")"},
        {"consent", R"("opt_in")"},
        {"notes", R"("n")"},
        {"telegramUsername", R"("")"},
        {"telegramUserId", R"("123456")"},
        {"contactType", R"("")"},
        {"paymentTermsDays", "30"},
        {"isIncomplete", "false"},
        {"variables", R"({"x": {"label": "X", "variableType": "number", "options": [], "value": 7}})"},
    };

    // Replaces the value where it stands, so the member keeps its place in the array form. A key
    // that is not in the list changes nothing and raises no error, so a new case must spell its
    // key exactly as above.
    ContactText& set(const std::string& key, const std::string& value) {
        for (auto& [k, v] : members)
            if (k == key) v = value;
        return *this;
    }
    // Takes the member out altogether, which is not the same as setting it to null. In the array
    // form the values after it move up one place.
    ContactText& drop(const std::string& key) {
        std::erase_if(members, [&](const auto& m) { return m.first == key; });
        return *this;
    }
    // Appends without looking for the key, which is how the cases with a repeated key are made. In
    // the array form the addition becomes a 27th value.
    ContactText& add(const std::string& key, const std::string& value) {
        members.emplace_back(key, value);
        return *this;
    }
    // Neither keys nor values are escaped or checked, so a test can put broken JSON in on purpose.
    // The size test leaves out the comma before the first member, while the text is still just the
    // opening brace.
    std::string object() const {
        std::string out = "{";
        for (const auto& [k, v] : members)
            out += (out.size() > 1 ? "," : "") + ("\"" + k + "\":" + v);
        return out + "}";
    }
    std::string array() const {
        std::string out = "[";
        for (const auto& [k, v] : members)
            out += (out.size() > 1 ? "," : "") + v;
        return out + "]";
    }
};

// The contact is pasted in as it stands and may be an object, an array or plain text. The closing
// characters end the entry, the list and the snapshot in turn.
std::string document(const std::string& contact) {
    return R"({"version":1,"appId":"prowlmere","entries":[{"localId":"1","syncId":"s","sourceApp":"prowlmere",)"
           R"("updatedAt":5,"state":"active","contact":)" +
           contact + "}]}";
}

// If the parser returned no entry, at(0) would throw std::out_of_range. That is not a
// std::runtime_error, so the refusal tests would not take it for a proper refusal.
SyncContact read_contact(const std::string& contact) {
    return parse_snapshot(document(contact)).entries.at(0).contact;
}

TEST(SyncRecord, ReadsEveryFieldOfAContact) {
    const auto c = read_contact(ContactText{}.object());
    EXPECT_EQ(c.first_name, "Ada");
    EXPECT_TRUE(c.display_name_custom);
    EXPECT_EQ(c.telegram_user_id, "123456");
    EXPECT_EQ(c.payment_terms_days, 30);
    EXPECT_FALSE(c.is_incomplete);
    // An assertion that stops the test, since the lookups of "x" below would throw on an empty
    // map.
    ASSERT_EQ(c.variables.size(), 1u);
    EXPECT_EQ(c.variables.at("x").variable_type, "number");
    EXPECT_EQ(c.variables.at("x").value, 7);
}

TEST(SyncRecord, AcceptsWhatTheRulesAllow) {
    struct Case {
        const char* what;
        ContactText contact;
    };
    // The payment terms may be absent or null, and an unknown key may hold nested JSON. A custom
    // value comes either as an object with named parts or as an array of the same four parts by
    // position: label, type, options and value. Its type is not held to a fixed list, as "odd"
    // passes.
    const std::vector<Case> cases{
        {"paymentTermsDays missing", ContactText{}.drop("paymentTermsDays")},
        {"paymentTermsDays null", ContactText{}.set("paymentTermsDays", "null")},
        {"notes empty", ContactText{}.set("notes", R"("")")},
        {"an unknown key with an array", ContactText{}.add("tags", R"([1, {"a": null}])")},
        {"value null", ContactText{}.set("variables", R"({"x": {"label": "", "variableType": "odd", "options": ["a"],
                                                            "value": null}})")},
        {"a custom value in array form", ContactText{}.set("variables", R"({"x": ["X", "text", [], {"b": [1.5]}]})")},
    };
    for (const auto& c : cases)
        EXPECT_NO_THROW(read_contact(c.contact.object())) << c.what;
    // Missing terms stay distinct from zero days, and a negative number is kept as it is. The last
    // check shows that an unknown key leaves no trace in the contact read.
    EXPECT_EQ(read_contact(ContactText{}.drop("paymentTermsDays").object()).payment_terms_days, std::nullopt);
    EXPECT_EQ(read_contact(ContactText{}.set("paymentTermsDays", "-5").object()).payment_terms_days, -5);
    EXPECT_EQ(read_contact(ContactText{}.add("tags", "[1]").object()), read_contact(ContactText{}.object()));
}

TEST(SyncRecord, RefusesWhatTheRulesForbid) {
    struct Case {
        const char* what;
        std::string contact;
        const char* fault; // part of the description
    };
    // The terms must be written as an integer: 30.0 and 3e1 both equal thirty and are still
    // refused. 9223372036854775808 is 2^63, one more than a signed 64-bit integer can hold.
    // Repeats are refused even for keys the record does not know. For the array form, "variables"
    // is dropped because it is last, so the other 25 values keep their places and only the count
    // is wrong.
    const std::vector<Case> cases{
        {"telegramUserId missing", ContactText{}.drop("telegramUserId").object(), "\"telegramUserId\" is missing"},
        {"telegramUserId a number", ContactText{}.set("telegramUserId", "123456").object(), "must be a string"},
        {"paymentTermsDays 30.0", ContactText{}.set("paymentTermsDays", "30.0").object(), "paymentTermsDays"},
        {"paymentTermsDays 3e1", ContactText{}.set("paymentTermsDays", "3e1").object(), "paymentTermsDays"},
        {"paymentTermsDays \"30\"", ContactText{}.set("paymentTermsDays", R"("30")").object(), "paymentTermsDays"},
        {"paymentTermsDays past 64 bits", ContactText{}.set("paymentTermsDays", "9223372036854775808").object(),
         "paymentTermsDays"},
        {"notes null", ContactText{}.set("notes", "null").object(), "\"notes\" must be a string"},
        {"isIncomplete 0", ContactText{}.set("isIncomplete", "0").object(), "\"isIncomplete\" must be true or false"},
        {"email twice", ContactText{}.add("email", R"("b@example.com")").object(), "\"email\" occurs twice"},
        {"an unknown key twice", ContactText{}.add("tags", "1").add("tags", "2").object(), "\"tags\" occurs twice"},
        {"value missing",
         ContactText{}.set("variables", R"({"x": {"label": "", "variableType": "", "options": []}})").object(),
         "\"value\" is missing"},
        {"options null",
         ContactText{}
             .set("variables", R"({"x": {"label": "", "variableType": "", "options": null, "value": 1}})")
             .object(),
         "options"},
        {"options [1]",
         ContactText{}
             .set("variables", R"({"x": {"label": "", "variableType": "", "options": [1], "value": 1}})")
             .object(),
         "options"},
        {"label twice in a custom value",
         ContactText{}
             .set("variables", R"({"x": {"label": "", "label": "", "variableType": "", "options": [], "value": 1}})")
             .object(),
         "\"label\" occurs twice"},
        {"variables an array", ContactText{}.set("variables", "[]").object(), "variables"},
        {"25 values in array form", ContactText{}.drop("variables").array(), "25 values instead of 26"},
        {"27 values in array form", ContactText{}.add("tags", "1").array(), "more than 26"},
        {"a contact as text", R"("Ada")", "contact"},
    };
    // A case that is read by mistake is recorded and the loop goes on, so one run shows each such
    // case. An exception of another type is not caught here and ends the test as a failure.
    for (const auto& c : cases) {
        try {
            read_contact(c.contact);
            ADD_FAILURE() << c.what << ": read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(SyncRecord, AnUnknownKeyIsSkippedWhateverNumberItHolds) {
    // 5000 digits are far past both a 64-bit integer and a double, whose largest value has 309
    // digits. The number is still valid JSON, so only code that tries to convert it can fail on
    // it.
    const std::string huge_integer(5000, '7');
    for (const std::string& number :
         {std::string("1e999999"), huge_integer, "-" + huge_integer, std::string("1e-999")}) {
        // Puts the number inside an array and inside an object within that array, so skipping has
        // to hold at depth and not just for a plain value.
        const std::string nested = R"({"a": [)" + number + R"(, {"b": )" + number + "}]}";
        // Under unknown keys of the snapshot, of an entry, of a contact and of a custom value.
        const std::string contact = ContactText{}
                                        .add("score", number)
                                        .add("deep", nested)
                                        .set("variables", R"({"x": {"label": "X", "variableType": "text", )"
                                                          R"("options": [], "value": 1, "extra": )" +
                                                              number + "}}")
                                        .object();
        // The snapshot is put together here instead of by document(), because unknown keys must
        // also stand beside "version" and inside the entry. They come before known keys, so a skip
        // that ended at the wrong character would spoil what follows.
        const std::string text = R"({"version":1,"big":)" + number + R"(,"appId":"prowlmere","entries":[)" +
                                 R"({"localId":"1","syncId":"s","sourceApp":"prowlmere","odd":)" + nested +
                                 R"(,"updatedAt":5,"state":"active","contact":)" + contact + "}]}";
        const Snapshot s = parse_snapshot(text);
        // Only the first 20 characters of the number go into the message, as some of the numbers
        // have 5000 digits or more.
        ASSERT_EQ(s.entries.size(), 1u) << number.substr(0, 20);
        EXPECT_EQ(s.entries[0].contact.email, "ada@example.com");
    }
    // A key the record knows still refuses a number it cannot hold.
    for (const std::string& number : {std::string("1e999999"), huge_integer}) {
        // The terms are an integer field. The "value" of a custom value may be of different JSON
        // types, but it is kept, so a number there has to fit too.
        EXPECT_THROW(read_contact(ContactText{}.set("paymentTermsDays", number).object()), std::runtime_error);
        EXPECT_THROW(
            read_contact(ContactText{}
                             .set("variables",
                                  R"({"x": {"label": "", "variableType": "", "options": [], "value": )" + number + "}}")
                             .object()),
            std::runtime_error);
    }
    // A skipped value must still be JSON.
    for (const char* broken : {"01", "1.", "-", "[1,]", "{\"a\" 1}", "\"\\x\"", "tru", "\"\xC3\""})
        EXPECT_THROW(read_contact(ContactText{}.add("score", broken).object()), std::runtime_error) << broken;
}

// The outcome of reading `text`: the entries laid out again, or the fault.
std::string outcome(const std::function<Snapshot()>& read) {
    // Turning a fault into text lets one comparison cover success and failure alike, down to the
    // wording of the message. The prefix keeps a fault from being equal to a laid-out snapshot,
    // which starts with a brace.
    try {
        return snapshot_text(read());
    } catch (const std::runtime_error& e) {
        return std::string("fault: ") + e.what();
    }
}

TEST(SyncRecord, ReadInPiecesReadsLikeTheWholeText) {
    const std::string good = document(ContactText{}
                                          .set("notes", R"("line\none \u00e9 \ud83d\ude00 \"q\" \u6d4b )"
                                                        "\xE6\x98\x8E"
                                                        R"(")")
                                          .add("big", "-12345678901234567890123e-5")
                                          .object());
    // The third text loses its last 7 characters, "e-5}}]}", and so ends inside the long number,
    // at a point where the digits alone would be a complete number. The others add blanks, a byte
    // order mark or trailing text, are empty, or break a UTF-8 sequence, an escape or a literal.
    // The test does not say which are accepted, only that both ways of reading agree.
    const std::vector<std::string> texts{
        good,
        "\n  " + good + " \n",
        good.substr(0, good.size() - 7),
        "\xEF\xBB\xBF" + good,
        "",
        " \n ",
        good + " x",
        std::string(good).replace(good.find("Lovelace"), 1, "\xC3"),
        std::string(good).replace(good.find("\\u00e9"), 6, "\\u00g9"),
        std::string(good).replace(good.find("true"), 4, "tru "),
    };
    // Pieces of 1 byte split each multi-byte character and escape, while 4096 is more than any of
    // these texts holds. The sizes between shift the cuts to other places.
    for (const auto& text : texts)
        for (std::size_t piece : {1, 2, 3, 7, 4096}) {
            // Starts at zero for each text and size. The callback moves it forward, so one
            // callback can serve a single read only.
            std::size_t at = 0;
            // Hands out the smallest of the piece size, the room in the buffer and what is left.
            // Once the text is used up this is 0, which tells the parser that the end is reached.
            const std::function<std::size_t(char*, std::size_t)> read = [&](char* buffer, std::size_t size) {
                const std::size_t n = std::min({piece, size, text.size() - at});
                std::memcpy(buffer, text.data() + at, n);
                at += n;
                return n;
            };
            EXPECT_EQ(outcome([&] { return parse_snapshot(read); }), outcome([&] { return parse_snapshot(text); }))
                << "pieces of " << piece << ": " << text.substr(0, 40);
        }
}

TEST(SyncRecord, TheLengthToldIsOnlyAHintForTheEntriesRoom) {
    Snapshot s{1, "prowlmere", {}};
    for (int i = 0; i < 300; ++i) {
        SnapshotEntry e{std::to_string(i), "sync-" + std::to_string(i), "prowlmere", i, SnapshotEntryState::active, {}};
        // Entries of very different lengths, so that the first part of the text foretells the rest badly.
        e.contact.notes = std::string(i % 50 == 49 ? 20000 : 3, 'n');
        // Entries 49, 99 and so on up to 299 get the long note. That makes six notes with 120000
        // characters together, against 882 in the other 294.
        s.entries.push_back(e);
    }
    const std::string text = snapshot_text(s);
    // The length told is right, then far too small, then a thousand times too large. Too small a
    // number must not end the reading early, and too large a one must not make it fail.
    for (const std::uint64_t told : {std::uint64_t(text.size()), std::uint64_t(1), std::uint64_t(text.size()) * 1000}) {
        std::size_t at = 0;
        const std::function<std::size_t(char*, std::size_t)> read = [&](char* buffer, std::size_t size) {
            const std::size_t n = std::min({std::size_t(64), size, text.size() - at});
            std::memcpy(buffer, text.data() + at, n);
            at += n;
            return n;
        };
        EXPECT_EQ(parse_snapshot(read, told).entries, s.entries) << "told " << told;
    }
}

TEST(SyncRecord, ArrayFormReadsLikeTheObject) {
    // This holds only while the members of ContactText stand in the order in which the parser
    // assigns positions. A field added to the record needs its place in both.
    EXPECT_EQ(read_contact(ContactText{}.array()), read_contact(ContactText{}.object()));
    // In the array form the payment terms have a place of their own, so they must be there.
    EXPECT_EQ(read_contact(ContactText{}.set("paymentTermsDays", "null").array()).payment_terms_days, std::nullopt);
}

// Unlike a repeated key of the contact or within a custom value, a repeated name among the
// variables is no fault. The later value replaces the earlier one whole, even though the first is
// in object form and the second in array form.
TEST(SyncRecord, RepeatedCustomValueKeyKeepsTheLaterOne) {
    const auto c = read_contact(ContactText{}
                                    .set("variables", R"({"x": {"label": "first", "variableType": "text",
                                        "options": [], "value": 1}, "x": ["second", "text", [], 2]})")
                                    .object());
    ASSERT_EQ(c.variables.size(), 1u);
    EXPECT_EQ(c.variables.at("x").label, "second");
    EXPECT_EQ(c.variables.at("x").value, 2);
}

TEST(SyncRecord, CustomValuesNestDeepAsSixtyFourLevelsOnly) {
    // The depth counts only the brackets of the value itself: nested(2) gives {"x": ["X", "text",
    // [], [[]]]}. The contact and the array around the value are not part of the 64.
    const auto nested = [](int depth) {
        return R"({"x": ["X", "text", [], )" + std::string(depth, '[') + std::string(depth, ']') + "]}";
    };
    EXPECT_NO_THROW(read_contact(ContactText{}.set("variables", nested(64)).object()));
    EXPECT_THROW(read_contact(ContactText{}.set("variables", nested(65)).object()), std::runtime_error);
    EXPECT_THROW(read_contact(ContactText{}.set("variables", nested(100)).object()), std::runtime_error);
}

// All other members keep their defaults, which the exact text in the next test relies on.
SyncContact sample_contact() {
    SyncContact c;
    c.first_name = "Ada";
    c.consent = "opt_in";
    return c;
}

TEST(SyncRecord, WritesAllKeysInTableOrderWithNullTermsAndEmptyVariables) {
    Snapshot s;
    s.app_id = "quillstone";
    s.entries.push_back({"7", "u", "quillstone", -3, SnapshotEntryState::archived, sample_contact()});
    const std::string text = snapshot_text(s);
    // The comparison is exact: an indent of two spaces, no line break at the end, and the empty
    // variables on one line. The version is not set above, so the 1 is the default of Snapshot.
    EXPECT_EQ(text, R"({
  "version": 1,
  "appId": "quillstone",
  "entries": [
    {
      "localId": "7",
      "syncId": "u",
      "sourceApp": "quillstone",
      "updatedAt": -3,
      "state": "archived",
      "contact": {
        "firstName": "Ada",
        "lastName": "",
        "displayName": "",
        "displayNameCustom": false,
        "email": "",
        "phone": "",
        "address": "",
        "postalCode": "",
        "countryName": "",
        "countryCode": "",
        "company": "",
        "jobTitle": "",
        "birthday": "",
        "language": "",
        "languageCode": "",
        "currencyCode": "",
        "taxNumber": "",
        "leadSource": "",
        "consent": "opt_in",
        "notes": "",
        "telegramUsername": "",
        "telegramUserId": "",
        "contactType": "",
        "paymentTermsDays": null,
        "isIncomplete": false,
        "variables": {}
      }
    }
  ]
})");
    EXPECT_EQ(parse_snapshot(text).entries.at(0), s.entries.at(0));
}

TEST(SyncRecord, WritesCustomValuesByKeyBytesAndReadsThemBack) {
    Snapshot s;
    s.app_id = "quillstone";
    SyncContact c = sample_contact();
    c.payment_terms_days = -5;
    // The keys are put in out of order. By bytes "A" (0x41) comes before "a" (0x61) and "z"
    // (0x7A), so capitals go first instead of being sorted in with small letters. The value brings
    // in a fraction, a control character and an empty object.
    for (const char* key : {"zeta", "Alpha", "alpha"})
        c.variables[key] = {
            key, "multi_select", {"a", "b"}, nlohmann::json::parse(R"({"z": [1, 2.5, "\u0001"], "a": {}})")};
    s.entries.push_back({"1", "u", "quillstone", 1, SnapshotEntryState::active, c});
    const std::string text = snapshot_text(s);
    EXPECT_LT(text.find("\"Alpha\""), text.find("\"alpha\""));
    EXPECT_LT(text.find("\"alpha\""), text.find("\"zeta\""));
    EXPECT_NE(text.find("\"\\u0001\""), std::string::npos);
    EXPECT_NE(text.find("\"a\": {}"), std::string::npos);
    EXPECT_EQ(parse_snapshot(text).entries.at(0).contact, c);
}

TEST(SyncRecord, WritesInvalidUtf8AsReplacementCharacters) {
    Snapshot s;
    s.app_id = "quillstone";
    SyncContact c = sample_contact();
    // The lone \xe9 becomes one replacement character, U+FFFD, written as EF BF BD. The bytes ED
    // A0 80 would encode a surrogate, which UTF-8 does not allow, and each of the three is
    // replaced on its own. The last four bytes are a valid character and must come through
    // unchanged.
    c.notes = "caf\xe9 \xed\xa0\x80 ok \xf0\x9f\x98\x80";
    s.entries.push_back({"1", "u", "quillstone", 1, SnapshotEntryState::active, c});
    const auto read = parse_snapshot(snapshot_text(s));
    EXPECT_EQ(read.entries.at(0).contact.notes,
              "caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd ok \xf0\x9f\x98\x80");
}

TEST(SyncRecord, NormalizesConsent) {
    // Case is ignored and blanks around the word are trimmed, including the no-break space U+00A0
    // and the ideographic space U+3000. A hyphen does not count as an underscore, and "yes" or an
    // empty text gives "unknown", so consent is not inferred from a word outside the accepted
    // ones.
    const std::vector<std::pair<const char*, const char*>> cases{
        {" Opted_in ", "opt_in"},
        {"consented", "opt_in"},
        {"UNSUBSCRIBED", "opt_out"},
        {"opt_out", "opt_out"},
        {"", "unknown"},
        {"yes", "unknown"},
        {"opt-in", "unknown"},
        {"\u00a0OPT_IN\u3000", "opt_in"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(normalize_consent(text), expected) << text;
}

} // namespace
} // namespace quill::contactsync
