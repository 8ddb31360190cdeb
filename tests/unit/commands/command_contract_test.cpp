#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/command_table.h"

namespace quill::commands {
namespace {

TEST(CommandContract, HoldsEveryCommandOnceWithItsMode) {
    const auto& rows = command_contract();
    ASSERT_EQ(rows.size(), 110u);
    std::set<std::string_view> names;
    std::map<Mode, int> modes;
    for (const auto& row : rows) {
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        ++modes[row.mode];
        for (const auto& argument : row.arguments)
            EXPECT_EQ(argument.kind == Arg::record, !argument.record.empty()) << row.name << " " << argument.key;
    }
    EXPECT_EQ(modes[Mode::wrapper], 85);
    EXPECT_EQ(modes[Mode::dispatcher], 9);
    EXPECT_EQ(modes[Mode::task], 16);
    int stateless = 0;
    for (const auto& row : rows)
        stateless += takes_state(row) ? 0 : 1;
    EXPECT_EQ(stateless, 9);
}

TEST(CommandContract, LooksNamesUpExactly) {
    ASSERT_NE(find_contract_row("export_contacts"), nullptr);
    const auto& args = find_contract_row("export_contacts")->arguments;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[0].key, "listId");
    EXPECT_EQ(args[2].kind, Arg::optional_text);
    EXPECT_EQ(find_contract_row("save_settings")->supplies, Supplies::app_and_state);
    EXPECT_EQ(find_contract_row("import_imap_accounts")->arguments[0].record, "ImportSmtpInput");
    for (const char* name : {"Export_contacts", "export_contacts ", "export", ""})
        EXPECT_EQ(find_contract_row(name), nullptr) << name;
}

CommandFunction null_body() {
    return [](const Invocation&) { return kNullReply; };
}

TEST(CommandTable, RefusesRowsThatDriftFromTheContract) {
    struct Case {
        const char* what;
        Command row;
    };
    const std::vector<Case> cases = {
        {"unknown name", {"delete_everything", Mode::wrapper, {}, null_body()}},
        {"wrong case", {"Delete_campaign", Mode::wrapper, {{"campaignId", Arg::integer}}, null_body()}},
        {"wrong mode", {"delete_campaign", Mode::task, {{"campaignId", Arg::integer}}, null_body()}},
        {"wrong key", {"delete_campaign", Mode::wrapper, {{"campaign_id", Arg::integer}}, null_body()}},
        {"wrong kind", {"delete_campaign", Mode::wrapper, {{"campaignId", Arg::optional_integer}}, null_body()}},
        {"missing key", {"set_contact_custom_field_archived", Mode::wrapper, {{"fieldId", Arg::integer}}, null_body()}},
        {"keys out of order",
         {"set_contact_custom_field_archived",
          Mode::wrapper,
          {{"archived", Arg::boolean}, {"fieldId", Arg::integer}},
          null_body()}},
        {"extra key", {"list_campaigns", Mode::wrapper, {{"limit", Arg::optional_integer}}, null_body()}},
        {"no body", {"list_campaigns", Mode::wrapper, {}, {}}},
    };
    for (const auto& c : cases) {
        CommandTable table;
        EXPECT_THROW(table.add(c.row), std::logic_error) << c.what;
        EXPECT_TRUE(table.names().empty()) << c.what;
    }

    CommandTable table;
    table.add({"delete_campaign", Mode::wrapper, {{"campaignId", Arg::integer}}, null_body()});
    EXPECT_THROW(table.add({"delete_campaign", Mode::wrapper, {{"campaignId", Arg::integer}}, null_body()}),
                 std::logic_error);
    EXPECT_NE(table.find("delete_campaign"), nullptr);
    EXPECT_EQ(table.find("delete_campaign "), nullptr);
}

TEST(CommandTable, AcceptsEveryContractLineAsWritten) {
    CommandTable table;
    for (const auto& row : command_contract()) {
        std::vector<ArgumentSpec> arguments;
        for (const auto& argument : row.arguments)
            arguments.push_back({std::string(argument.key), argument.kind});
        EXPECT_NO_THROW(table.add({std::string(row.name), row.mode, arguments, null_body()})) << row.name;
    }
    EXPECT_EQ(table.names().size(), 110u);
}

struct SaveSignatureInput {
    std::string name;
    static const RecordSpec<SaveSignatureInput>& record_spec() {
        static const auto spec =
            RecordSpec<SaveSignatureInput>("SaveSignatureInput").required("name", &SaveSignatureInput::name);
        return spec;
    }
};

struct OtherRecord {
    std::string name;
    static const RecordSpec<OtherRecord>& record_spec() {
        static const auto spec = RecordSpec<OtherRecord>("OtherRecord").required("name", &OtherRecord::name);
        return spec;
    }
};

// A body may read only its listed keys by their listed kinds; anything else is caught the first time it runs.
TEST(Invocation, RefusesReadsOutsideTheContractLine) {
    const nlohmann::json args = {{"campaignId", 7},
                                 {"contactIds", {1}},
                                 {"input", {{"name", "n"}}},
                                 {"outputPath", "p"},
                                 {"includeArchived", true}};
    const Invocation del("delete_campaign", args, nullptr, nullptr);
    EXPECT_EQ(del.get<std::int64_t>("campaignId"), 7);
    EXPECT_THROW(del.get_optional<std::int64_t>("campaignId"), std::logic_error);
    EXPECT_THROW(del.get<std::string>("campaignId"), std::logic_error);
    EXPECT_THROW(del.get<std::uint64_t>("campaignId"), std::logic_error);
    EXPECT_THROW(del.get<std::vector<std::int64_t>>("contactIds"), std::logic_error);

    const Invocation save("save_signature", args, nullptr, nullptr);
    EXPECT_EQ(save.get<SaveSignatureInput>("input").name, "n");
    EXPECT_THROW(save.get<OtherRecord>("input"), std::logic_error);

    const Invocation report("export_campaign_report", args, nullptr, nullptr);
    EXPECT_EQ(report.get_optional<std::string>("outputPath"), "p");
    EXPECT_THROW(report.get<std::string>("outputPath"), std::logic_error);

    const Invocation fields("list_contact_custom_fields", args, nullptr, nullptr);
    EXPECT_EQ(fields.get_optional<bool>("includeArchived"), true);
    EXPECT_THROW(fields.get<bool>("includeArchived"), std::logic_error);
}

} // namespace
} // namespace quill::commands
