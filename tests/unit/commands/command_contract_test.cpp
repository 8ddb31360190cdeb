/*
 * Checks the rows of command_contract() and how CommandTable::add measures a body against the row
 * of the same name. The rows are examined first, for their own consistency and for exact lookup.
 * The table tests then register small lambdas and plain functions: a body's parameters must match
 * the row's supplied values and arguments in kind and order, or add throws std::logic_error. The
 * tests call none of these bodies; what counts is whether add accepts them and what find, names
 * and the stored answer shape say afterwards.
 */
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

#include "commands/command_table.h"

namespace quill::commands {
namespace {

// Whether each row is bound and each name the page calls exists is checked with the program's whole table
// (tests/unit/app); here, what holds of the rows themselves.
TEST(CommandContract, HoldsEveryCommandOnceAndOnlySynchronousReads) {
    const auto& rows = command_contract();
    ASSERT_FALSE(rows.empty());
    std::set<std::string_view> names;
    for (const auto& row : rows) {
        // The second member of insert's result is false when the name is already in the set, so a
        // repeated row fails here and is printed by name.
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        // The rule runs one way: a read-only row must not be a task, while the mode of other rows
        // is left unchecked.
        if (row.read_only) {
            EXPECT_NE(row.mode, Mode::task) << row.name;
        }
        // Comparing the two conditions for equality catches both slips: a record argument that
        // names no record, and a record name set on an argument of another kind.
        for (const auto& argument : row.arguments)
            EXPECT_EQ(argument.kind == Arg::record, !argument.record.empty()) << row.name << " " << argument.key;
    }
}

TEST(CommandContract, LooksNamesUpExactly) {
    // Asserted, so that a missing row ends the test before the next line reads through a null
    // pointer.
    ASSERT_NE(find_contract_row("export_contacts"), nullptr);
    const auto& args = find_contract_row("export_contacts")->arguments;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].key, "listId");
    EXPECT_EQ(args[2].kind, Arg::optional_text);
    EXPECT_EQ(find_contract_row("save_settings")->supplies, Supplies::app_and_state);
    EXPECT_EQ(find_contract_row("import_imap_accounts")->arguments[0].record, "ImportSmtpInput");
    // Near misses answer null: another case, a trailing space, a mere prefix and the empty name.
    for (const char* name : {"Export_contacts", "export_contacts ", "export", ""})
        EXPECT_EQ(find_contract_row(name), nullptr) << name;
}

// Empty types are enough, because the bodies below differ only in how they take them: the state by
// reference, a facility by pointer.
struct TestState {};
struct TestFacility {};

// A stand-in record for each record name the cases below use.
template <const char* Name> struct Record {
    std::string name;
    // The spec is built on the first call and kept in a function-local static, so the returned
    // reference stays valid. Its name is the template argument, which is how add can tell
    // OtherRecord from the record that save_signature takes.
    static const RecordSpec<Record>& record_spec() {
        static const auto spec = RecordSpec<Record>(Name).required("name", &Record::name);
        return spec;
    }
};
// Named arrays, because a string literal cannot be a template argument. Different arrays also make
// the Record types distinct.
constexpr char kSaveSignatureInput[] = "SaveSignatureInput";
constexpr char kSaveAppSettingsInput[] = "SaveAppSettingsInput";
constexpr char kOtherRecord[] = "OtherRecord";
constexpr char kCampaign[] = "Campaign";
using SaveSignatureInput = Record<kSaveSignatureInput>;
using SaveAppSettingsInput = Record<kSaveAppSettingsInput>;
using OtherRecord = Record<kOtherRecord>;
using Campaign = Record<kCampaign>;

using Registration = std::function<void(CommandTable&)>;

TEST(CommandTable, RefusesBodiesThatDoNotFitTheContract) {
    struct Case {
        const char* what;
        Registration add;
    };
    // Most cases take a real row and spoil one thing. delete_campaign fits a state and one
    // std::int64_t, so an optional, a string or a state placed last is refused. The last case
    // casts nullptr to a signature that does fit list_campaigns, which leaves the absent body as
    // the reason for the refusal.
    const std::vector<Case> cases = {
        {"unknown name", [](CommandTable& t) { t.add("delete_everything", [] {}); }},
        {"wrong case", [](CommandTable& t) { t.add("Delete_campaign", [](TestState&, std::int64_t) {}); }},
        {"wrong kind",
         [](CommandTable& t) { t.add("delete_campaign", [](TestState&, std::optional<std::int64_t>) {}); }},
        {"text for an integer", [](CommandTable& t) { t.add("delete_campaign", [](TestState&, std::string) {}); }},
        {"missing argument",
         [](CommandTable& t) { t.add("set_contact_custom_field_archived", [](TestState&, std::int64_t) {}); }},
        {"arguments out of order",
         [](CommandTable& t) { t.add("set_contact_custom_field_archived", [](TestState&, bool, std::int64_t) {}); }},
        {"extra argument",
         [](CommandTable& t) { t.add("list_campaigns", [](TestState&, std::optional<std::int64_t>) {}); }},
        {"required where optional",
         [](CommandTable& t) { t.add("list_contact_custom_fields", [](TestState&, bool) {}); }},
        {"another record", [](CommandTable& t) { t.add("save_signature", [](TestState&, const OtherRecord&) {}); }},
        {"no state", [](CommandTable& t) { t.add("list_campaigns", [] {}); }},
        {"state not supplied", [](CommandTable& t) { t.add("contact_sync_status", [](TestState&) {}); }},
        {"state after an argument", [](CommandTable& t) { t.add("delete_campaign", [](std::int64_t, TestState&) {}); }},
        {"app not supplied", [](CommandTable& t) { t.add("list_campaigns", [](AppHandle&, TestState&) {}); }},
        {"facility not supplied", [](CommandTable& t) { t.add("list_campaigns", [](TestFacility*, TestState&) {}); }},
        {"app after the state",
         [](CommandTable& t) { t.add("save_settings", [](TestState&, AppHandle&, const SaveAppSettingsInput&) {}); }},
        {"no body", [](CommandTable& t) { t.add("list_campaigns", static_cast<void (*)(TestState&)>(nullptr)); }},
    };
    for (const auto& c : cases) {
        // A fresh table for each case, so that an empty names() shows the refused add left nothing
        // behind.
        CommandTable table;
        EXPECT_THROW(c.add(table), std::logic_error) << c.what;
        EXPECT_TRUE(table.names().empty()) << c.what;
    }

    CommandTable table;
    table.add("delete_campaign", [](TestState&, std::int64_t) {});
    // The body fits, so the repeated name alone makes this throw. The first registration must
    // survive it, as the next line checks.
    EXPECT_THROW(table.add("delete_campaign", [](TestState&, std::int64_t) {}), std::logic_error);
    EXPECT_NE(table.find("delete_campaign"), nullptr);
    EXPECT_EQ(table.find("delete_campaign "), nullptr);
}

// Every supplied value and every argument kind, each in the form a body may take it.
TEST(CommandTable, AcceptsBodiesOfEverySupplyAndKind) {
    const std::vector<Registration> registrations = {
        [](CommandTable& t) { t.add("contact_sync_status", [] { return 1; }); },
        [](CommandTable& t) { t.add("list_campaigns", [](const TestState&) {}); },
        [](CommandTable& t) { t.add("exit_app", [](AppHandle&) {}); },
        [](CommandTable& t) { t.add("save_settings", [](TestFacility*, TestState&, const SaveAppSettingsInput&) {}); },
        [](CommandTable& t) {
            // The three optionals are taken by value and by const reference, since both forms must
            // be accepted.
            t.add("export_contacts", [](TestState&, std::optional<std::int64_t>, std::optional<std::string>,
                                        const std::optional<std::string>&) {});
        },
        [](CommandTable& t) { t.add("set_contact_custom_field_archived", [](TestState&, std::int64_t, bool) {}); },
        [](CommandTable& t) { t.add("list_contact_custom_fields", [](TestState&, std::optional<bool>) {}); },
        [](CommandTable& t) { t.add("delete_contacts", [](TestState&, const std::vector<std::int64_t>&) {}); },
        [](CommandTable& t) {
            t.add("email_bridge_command",
                  [](AppHandle&, std::string, std::optional<std::vector<std::string>>, bool) {});
        },
        [](CommandTable& t) { t.add("save_signature", [](TestState&, SaveSignatureInput) {}); },
    };
    CommandTable table;
    for (const auto& add : registrations)
        EXPECT_NO_THROW(add(table));
    // The registrations name ten different rows, so one shared table must end up with ten names.
    EXPECT_EQ(table.names().size(), registrations.size());
    EXPECT_EQ(table.find("verify_email"), nullptr);
    // Mode comes from the contract line.
    EXPECT_EQ(table.find("email_bridge_command")->mode, Mode::task);
    EXPECT_EQ(table.find("save_settings")->mode, Mode::dispatcher);
}

// What the program's own table checks against each row's result (tests/unit/app): the shape of the body's answer.
TEST(CommandTable, KeepsTheShapeOfEachBodysAnswer) {
    using Kind = TypeShape::Kind;
    CommandTable table;
    table.add("list_campaigns", [](TestState&) { return std::vector<Campaign>{}; });
    table.add("delete_campaign", [](TestState&, std::int64_t) {});
    table.add("count_contacts", [](TestState&) { return Count{}; });
    table.add("list_suppressions", [](TestState&) { return JsonText{"[]"}; });
    // The expected shape nests: a list whose single entry in of is the record shape.
    const TypeShape campaigns{.kind = Kind::list, .of = {TypeShape{.kind = Kind::record, .record_name = "Campaign"}}};
    ASSERT_TRUE(table.find("list_campaigns")->answers);
    EXPECT_TRUE(same_shape(*table.find("list_campaigns")->answers, campaigns));
    EXPECT_EQ(shape_word(*table.find("list_campaigns")->answers), "list of Campaign");
    EXPECT_EQ(table.find("delete_campaign")->answers->kind, Kind::null);
    EXPECT_EQ(table.find("count_contacts")->answers->kind, Kind::integer);
    // A JsonText answer carries no shape that could be compared, so answers stays empty, whereas a
    // body returning void still has one, of kind null.
    EXPECT_FALSE(table.find("list_suppressions")->answers);
    // The outer kinds agree here, so the comparison must descend to the record name to tell the
    // shapes apart.
    EXPECT_FALSE(same_shape(
        campaigns, TypeShape{.kind = Kind::list, .of = {TypeShape{.kind = Kind::record, .record_name = "Contact"}}}));
}

// A plain function registers as a lambda does.
void delete_sender_domain(TestState&, std::int64_t) {}

TEST(CommandTable, TakesPlainFunctions) {
    CommandTable table;
    table.add("delete_sender_domain", &delete_sender_domain);
    // The row is chosen by the string, not by the function's own name, so one function can serve
    // two rows with the same parameters. The ampersand is optional.
    table.add("delete_campaign", delete_sender_domain);
    EXPECT_EQ(table.names().size(), 2u);
}

} // namespace
} // namespace quill::commands
