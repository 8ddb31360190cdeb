/*
 * Checks the JSON text that commands::contract_document builds from a catalog of record shapes.
 * Three tests parse that text and look into it: the command list is compared with
 * command_contract(), single fields are looked up by record name and key, and chosen commands are
 * checked for their result type. The last test goes the other way: it takes one shape out of the
 * catalog and expects the call to throw, naming what is missing.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"
#include "commands/command_contract.h"
#include "commands/contract_document.h"
#include "records/core_results.h"
#include "records/record_catalog.h"
#include "records/settings_args.h"

namespace quill::records {
namespace {

// Gives a JSON null when no record or field matches. A found field is an object, so a caller can
// tell the two apart with is_null().
nlohmann::json field_of(const nlohmann::json& document, std::string_view record, std::string_view key) {
    for (const auto& r : document["records"])
        if (r["name"] == record)
            for (const auto& f : r["fields"])
                if (f["key"] == key) return f;
    return nullptr;
}

TEST(ContractDocument, DescribesEveryCommandAndTheRecordsItNames) {
    const auto document = nlohmann::json::parse(commands::contract_document(record_catalog()));
    // The order counts as well as the number: the first command of the document must be the first
    // one of the contract.
    ASSERT_EQ(document["commands"].size(), commands::command_contract().size());
    EXPECT_EQ(document["commands"][0]["name"], commands::command_contract()[0].name);

    struct Case {
        std::string_view record, key, presence, type;
    };
    // Presence and type are separate facts. The aiApiKey field may be left out and its type is
    // optional too, while signatureId of Campaign is required although its type is an optional
    // integer.
    const Case cases[] = {
        {"SaveAppSettingsInput", "layoutTheme", "defaulted", R"({"kind":"text"})"},
        {"SaveAppSettingsInput", "aiApiKey", "optional", R"({"kind":"optional","of":{"kind":"text"}})"},
        {"SaveAppSettingsInput", "offHoursReplies", "required",
         R"({"kind":"map","of":{"kind":"record","name":"OffHoursReply"}})"},
        {"Campaign", "signatureId", "required", R"({"kind":"optional","of":{"kind":"integer"}})"},
        {"Campaign", "smtpAccounts", "required",
         R"({"kind":"list","of":{"kind":"record","name":"CampaignSmtpSelection"}})"},
        {"UpdateContactSyncInput", "mode", "required", R"({"kind":"words","words":["manual","live"]})"},
        {"ImportResult", "imported", "required", R"({"kind":"integer"})"},
        {"AnalyticsCampaignRow", "keyEvents", "required", R"({"kind":"real"})"},
        {"AutoReplyRuleCondition", "operator", "required", R"({"kind":"text"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.record) + "." + std::string(c.key));
        const auto field = field_of(document, c.record, c.key);
        // Stops before the lookups below, because indexing a const null value by key throws a
        // type_error that would hide which field was missing.
        ASSERT_FALSE(field.is_null());
        EXPECT_EQ(field["presence"], c.presence);
        // Both sides are compared as parsed values, so spacing and key order inside the type do
        // not matter.
        EXPECT_EQ(field["type"], nlohmann::json::parse(c.type));
    }
}

TEST(ContractDocument, NamesTheColumnOfAFieldReadFromARow) {
    const auto document = nlohmann::json::parse(commands::contract_document(record_catalog()));
    EXPECT_EQ(field_of(document, "Contact", "firstName")["column"], "first_name");
    // A field without a column has no such key at all, rather than one set to null.
    EXPECT_FALSE(field_of(document, "Contact", "customFields").contains("column"));
}

TEST(ContractDocument, GivesEveryCommandItsResult) {
    const auto document = nlohmann::json::parse(commands::contract_document(record_catalog()));
    const auto result_of = [&](std::string_view name) {
        for (const auto& command : document["commands"])
            if (command["name"] == name) return command["result"];
        // An unknown name gives a bare null. That differs even from the {"kind":"null"} object
        // expected of delete_campaign, so a command that is missing fails its line.
        return nlohmann::json();
    };
    EXPECT_EQ(result_of("list_campaigns"),
              nlohmann::json::parse(R"({"kind":"list","of":{"kind":"record","name":"Campaign"}})"));
    EXPECT_EQ(result_of("get_settings"), nlohmann::json::parse(R"({"kind":"record","name":"AppSettings"})"));
    EXPECT_EQ(result_of("count_contacts"), nlohmann::json::parse(R"({"kind":"integer"})"));
    EXPECT_EQ(result_of("delete_campaign"), nlohmann::json::parse(R"({"kind":"null"})"));
}

// The catalog without one record.
std::vector<commands::RecordShape (*)()> catalog_without(commands::RecordShape (*left_out)()) {
    auto catalog = record_catalog();
    // Shapes are matched by function address, so left_out must be the very instantiation that the
    // catalog holds. With no match the catalog stays whole.
    std::erase(catalog, left_out);
    return catalog;
}

TEST(ContractDocument, RefusesARowWhoseRecordIsNotCatalogued) {
    struct Case {
        std::vector<commands::RecordShape (*)()> catalog;
        std::string_view named;
    };
    // The error has to name both the record and the command that uses it, hence the "record of
    // command" text in each row.
    const Case cases[] = {
        {catalog_without(&commands::record_shape_of<SaveAppSettingsInput>), "SaveAppSettingsInput of save_settings"},
        {catalog_without(&commands::record_shape_of<AgreementStatus>), "AgreementStatus of get_agreement_status"},
    };
    for (const auto& c : cases) {
        try {
            commands::contract_document(c.catalog);
            ADD_FAILURE() << "a catalog without " << c.named << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace quill::records
