/*
 * Checks how JSON arguments are read into C++ records and how unsuitable ones are refused, down to
 * the exact wording. Each sample record describes its fields in a static record_spec, which
 * read_argument and take_argument use to fill it from an object or from an array. The refusal
 * helper runs both functions on the same text and expects the same answer, so the table of cases
 * covers the two at once. Further tests check the values that result and that taking moves strings
 * out of the JSON.
 */
#include <gtest/gtest.h>

#include "commands/arg_reader.h"
#include "commands/json_parse.h"

namespace quill::commands {

enum class Security { ssl, starttls, none };

// Stands outside the unnamed namespace because a specialization has to be declared in a namespace
// that encloses its template. The order of the words is the order in which a refusal lists them. A
// word may also arrive as the single key of a map, so {"none":null} reads as none.
template <> struct EnumWords<Security> {
    static constexpr std::array<std::pair<std::string_view, Security>, 3> words{
        {{"ssl", Security::ssl}, {"starttls", Security::starttls}, {"none", Security::none}}};
};

namespace {

// One required field and two optional ones, for which a missing key and a null both give an empty
// value.
struct UpdateIncomingEmailInput {
    std::int64_t email_id = 0;
    std::optional<bool> is_read;
    std::optional<bool> is_starred;

    static const RecordSpec<UpdateIncomingEmailInput>& record_spec() {
        // Built on the first call and kept for the rest of the program, so the returned reference
        // stays valid.
        static const auto spec = RecordSpec<UpdateIncomingEmailInput>("UpdateIncomingEmailInput")
                                     .required("emailId", &UpdateIncomingEmailInput::email_id)
                                     .optional("isRead", &UpdateIncomingEmailInput::is_read)
                                     .optional("isStarred", &UpdateIncomingEmailInput::is_starred);
        return spec;
    }
};

struct ConfirmSmtpVerificationInput {
    std::int64_t smtp_account_id = 0;
    std::string code;

    static const RecordSpec<ConfirmSmtpVerificationInput>& record_spec() {
        // The order of the fields matters for arrays: [7,"x"] sets smtp_account_id to 7 and code
        // to "x". Both are required, so a shorter array is refused with the length it has.
        static const auto spec = RecordSpec<ConfirmSmtpVerificationInput>("ConfirmSmtpVerificationInput")
                                     .required("smtpAccountId", &ConfirmSmtpVerificationInput::smtp_account_id)
                                     .required("code", &ConfirmSmtpVerificationInput::code);
        return spec;
    }
};

struct Condition {
    std::string field;
    std::string value;
    static const RecordSpec<Condition>& record_spec() {
        // The name given here is the one that refusals print, and it need not match the C++ type.
        static const auto spec = RecordSpec<Condition>("AutoReplyRuleCondition")
                                     .required("field", &Condition::field)
                                     .required("value", &Condition::value);
        return spec;
    }
};

// Brings together required, optional and defaulted fields over the value kinds the reader handles,
// including nested records, raw JSON and an enum.
struct MixedInput {
    std::string name;
    bool enabled = false;
    std::vector<std::string> cc_emails;
    std::optional<std::int64_t> reply_to_id;
    std::vector<Condition> conditions;
    std::uint64_t limit = 0;
    nlohmann::json extra;
    Security security = Security::ssl;
    std::optional<std::string> note;

    static const RecordSpec<MixedInput>& record_spec() {
        // Fields are matched to array elements in this order, and a short array is accepted if all
        // the missing ones have defaults. ["x",true] fails because replyToId, at index 3, is
        // optional without a default, and that index is the length reported; ["x",true,[],null]
        // gets past it and reads. A default stands in for an absent field only: null for ccEmails
        // is refused, and null for note empties it instead of giving "n".
        static const auto spec = RecordSpec<MixedInput>("MixedInput")
                                     .required("name", &MixedInput::name)
                                     .required("enabled", &MixedInput::enabled)
                                     .defaulted("ccEmails", &MixedInput::cc_emails, std::vector<std::string>{})
                                     .optional("replyToId", &MixedInput::reply_to_id)
                                     .defaulted("conditions", &MixedInput::conditions, std::vector<Condition>{})
                                     .defaulted("limit", &MixedInput::limit, 10u)
                                     .defaulted("extra", &MixedInput::extra, nlohmann::json::object())
                                     .defaulted("security", &MixedInput::security, Security::starttls)
                                     .defaulted("note", &MixedInput::note, std::optional<std::string>("n"));
        return spec;
    }
};

// Returns the refusal's text, or "(read)" on success, so both outcomes fit in one table column.
// Other exceptions are not caught and fail the test.
template <class R> std::string read_refusal(const std::string& json_text) {
    try {
        read_argument<R>(parse_json(json_text));
        return "(read)";
    } catch (const ArgumentError& e) {
        return e.what();
    }
}

template <class R> std::string take_refusal(const std::string& json_text) {
    try {
        // Taking moves strings out of the JSON, so it needs a named value it may change.
        auto value = parse_json(json_text);
        take_argument<R>(value);
        return "(read)";
    } catch (const ArgumentError& e) {
        return e.what();
    }
}

// Reading and taking refuse alike.
template <class R> std::string refusal(const std::string& json_text) {
    // Each call parses the text afresh, so what taking does to its value cannot affect the
    // reading.
    const std::string read = read_refusal<R>(json_text);
    EXPECT_EQ(take_refusal<R>(json_text), read) << json_text;
    return read;
}

// Some rows fix which fault is reported when there are several. A wrong type wins over a missing
// field, as {"isRead":"yes"} shows. Among wrong types the keys go alphabetically, not as written
// or declared: isRead is reported before an isStarred that precedes it in the text, and enabled
// before name, which the record declares first.
TEST(ArgReader, RefusalTable) {
    using U = UpdateIncomingEmailInput;
    using C = ConfirmSmtpVerificationInput;
    using M = MixedInput;
    struct Case {
        std::string input;
        std::string expected;
        // The instances of refusal share one signature whatever their record type, so a plain
        // function pointer lets a single table mix them.
        std::string (*read)(const std::string&);
    };
    // The number rows follow from how JSON numbers are held. 9223372036854775808 is one more than
    // a signed 64-bit integer can hold but fits an unsigned one, so it is an integer with an
    // invalid value. 18446744073709551616 fits neither and becomes floating point, so its type is
    // wrong instead. A fraction or exponent also makes a number floating point, which is why 5.0
    // and 1e3 are refused although they are whole.
    const std::vector<Case> cases = {
        {R"({"emailId":5,"isRead":null,"isStarred":true})", "(read)", refusal<U>},
        {R"({"emailId":"5"})", R"(invalid type: string "5", expected i64)", refusal<U>},
        {R"({"emailId":5.0})", "invalid type: floating point `5.0`, expected i64", refusal<U>},
        {R"({"emailId":7.5})", "invalid type: floating point `7.5`, expected i64", refusal<U>},
        {R"({"emailId":1e3})", "invalid type: floating point `1000.0`, expected i64", refusal<U>},
        {R"({"emailId":9223372036854775807})", "(read)", refusal<U>},
        {R"({"emailId":-9223372036854775808})", "(read)", refusal<U>},
        {R"({"emailId":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64",
         refusal<U>},
        {R"({"emailId":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected i64",
         refusal<U>},
        {R"({"emailId":null})", "invalid type: null, expected i64", refusal<U>},
        {R"({"email_id":5})", "missing field `emailId`", refusal<U>},
        {R"({})", "missing field `emailId`", refusal<U>},
        {R"({"isRead":"yes"})", R"(invalid type: string "yes", expected a boolean)", refusal<U>},
        {R"({"isStarred":1,"isRead":"yes"})", R"(invalid type: string "yes", expected a boolean)", refusal<U>},
        {R"({"emailId":5,"isRead":1})", "invalid type: integer `1`, expected a boolean", refusal<U>},
        {R"("abc")", R"(invalid type: string "abc", expected struct UpdateIncomingEmailInput)", refusal<U>},
        {R"(null)", "invalid type: null, expected struct UpdateIncomingEmailInput", refusal<U>},
        {R"(true)", "invalid type: boolean `true`, expected struct UpdateIncomingEmailInput", refusal<U>},
        {R"({"emailId":1,"emailId":2})", "(read)", refusal<U>},
        {R"({"emailId":1,"other":[{"a":[1,2,{"b":null}]}]})", "(read)", refusal<U>},
        {R"([7,"x"])", "(read)", refusal<C>},
        {R"([7])", "invalid length 1, expected struct ConfirmSmtpVerificationInput with 2 elements", refusal<C>},
        {R"([])", "invalid length 0, expected struct ConfirmSmtpVerificationInput with 2 elements", refusal<C>},
        {R"([7,"1",3])", "invalid length 3, expected fewer elements in array", refusal<C>},
        {R"([7,3,3])", "invalid type: integer `3`, expected a string", refusal<C>},
        {R"({"code":"a\"b\\c\nd","smtpAccountId":1})", "(read)", refusal<C>},
        {R"({"smtpAccountId":"a\"b\\c"})", R"(invalid type: string "a\"b\\c", expected i64)", refusal<C>},
        {R"({"name":"","enabled":true})", "(read)", refusal<M>},
        {R"({"name":"x","enabled":true,"ccEmails":null})", "invalid type: null, expected a sequence", refusal<M>},
        {R"({"name":"x","enabled":true,"ccEmails":"a@b"})", R"(invalid type: string "a@b", expected a sequence)",
         refusal<M>},
        {R"({"name":"x","enabled":true,"ccEmails":{}})", "invalid type: map, expected a sequence", refusal<M>},
        {R"({"name":"x","enabled":true,"ccEmails":["a",2]})", "invalid type: integer `2`, expected a string",
         refusal<M>},
        {R"({"enabled":"no","name":5})", R"(invalid type: string "no", expected a boolean)", refusal<M>},
        {R"({"name":5})", "invalid type: integer `5`, expected a string", refusal<M>},
        {R"({"name":"x","enabled":true,"limit":-1})", "invalid value: integer `-1`, expected usize", refusal<M>},
        {R"({"name":"x","enabled":true,"conditions":[{"field":"a","value":"b"},["c","d"]]})", "(read)", refusal<M>},
        {R"({"name":"x","enabled":true,"conditions":[5]})",
         "invalid type: integer `5`, expected struct AutoReplyRuleCondition", refusal<M>},
        {R"({"name":"x","enabled":true,"conditions":[{"field":"a"}]})", "missing field `value`", refusal<M>},
        {R"({"name":"x","enabled":true,"security":"tls"})",
         "unknown variant `tls`, expected one of `ssl`, `starttls`, `none`", refusal<M>},
        {R"({"name":"x","enabled":true,"security":{"none":null}})", "(read)", refusal<M>},
        {R"({"name":"x","enabled":true,"security":{}})", "invalid value: map, expected map with a single key",
         refusal<M>},
        {R"({"name":"x","enabled":true,"security":3})", "invalid type: integer `3`, expected string or map",
         refusal<M>},
        {R"({"name":"x","enabled":true,"extra":null,"note":null})", "(read)", refusal<M>},
        {R"(["x",true])", "invalid length 3, expected struct MixedInput with 9 elements", refusal<M>},
        {R"(["x",true,[],null])", "(read)", refusal<M>},
        {R"(["x",true,[],null,[],1,{},"ssl","n","extra"])", "invalid length 10, expected fewer elements in array",
         refusal<M>},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

TEST(ArgReader, PresenceClassesGiveTheirValues) {
    // The key emailId appears twice and the later value, 2, wins.
    const auto u = read_argument<UpdateIncomingEmailInput>(parse_json(R"({"emailId":1,"emailId":2,"isStarred":true})"));
    EXPECT_EQ(u.email_id, 2);
    EXPECT_FALSE(u.is_read.has_value());
    EXPECT_EQ(u.is_starred, true);

    // Four array elements fill name, enabled, ccEmails and replyToId; the five fields after them
    // take their defaults.
    const auto defaults = read_argument<MixedInput>(parse_json(R"(["x",true,["c@d"],null])"));
    EXPECT_EQ(defaults.cc_emails, std::vector<std::string>{"c@d"});
    EXPECT_FALSE(defaults.reply_to_id.has_value());
    EXPECT_EQ(defaults.limit, 10u);
    EXPECT_EQ(defaults.extra, nlohmann::json::object());
    EXPECT_EQ(defaults.security, Security::starttls);
    EXPECT_EQ(defaults.note, "n");

    // A value that is present is kept even when it is null, false or 0, so limit stays 0 and does
    // not turn into 10. The condition is given as an array, which shows that nested records accept
    // both forms too.
    const auto given = read_argument<MixedInput>(
        parse_json(R"({"name":"x","enabled":false,"extra":null,"note":null,"conditions":[["f","v"]],"limit":0})"));
    EXPECT_TRUE(given.extra.is_null());
    EXPECT_FALSE(given.note.has_value());
    ASSERT_EQ(given.conditions.size(), 1u);
    EXPECT_EQ(given.conditions[0].value, "v");
    EXPECT_EQ(given.limit, 0u);
}

TEST(ArgReader, TakingMovesTheTextsAndReadsTheSame) {
    // Far too long to be stored inside the string object itself, so a move can hand over the
    // allocated text and leave the source empty.
    const std::string long_name(100'000, 'n');
    auto value = parse_json(R"({"name":")" + long_name +
                            R"(","enabled":true,"ccEmails":["a@b"],"conditions":[["f","v"]],"note":"t"})");
    // Reading has to come first: it leaves the JSON as it was, whereas taking empties the strings
    // that the comparison needs.
    const auto read = read_argument<MixedInput>(value);
    const auto taken = take_argument<MixedInput>(value);
    EXPECT_EQ(taken.name, long_name);
    EXPECT_EQ(taken.cc_emails, read.cc_emails);
    ASSERT_EQ(taken.conditions.size(), 1u);
    EXPECT_EQ(taken.conditions[0].field, "f");
    EXPECT_EQ(taken.note, read.note);
    // Moved, not copied.
    EXPECT_TRUE(value.at("name").get_ref<const std::string&>().empty());
}

} // namespace
} // namespace quill::commands
