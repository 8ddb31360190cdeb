#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_contract.h"
#include "commands/contract_document.h"
#include "records/record_catalog.h"

namespace quill::records {
namespace {

nlohmann::json field_of(const nlohmann::json& document, std::string_view record, std::string_view key) {
    for (const auto& r : document["records"])
        if (r["name"] == record)
            for (const auto& f : r["fields"])
                if (f["key"] == key) return f;
    return nullptr;
}

TEST(ContractDocument, DescribesEveryCommandAndTheRecordsItNames) {
    const auto document = nlohmann::json::parse(commands::contract_document(record_catalog()));
    ASSERT_EQ(document["commands"].size(), commands::command_contract().size());
    EXPECT_EQ(document["commands"][0]["name"], commands::command_contract()[0].name);

    struct Case {
        std::string_view record, key, presence, type;
    };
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
        ASSERT_FALSE(field.is_null());
        EXPECT_EQ(field["presence"], c.presence);
        EXPECT_EQ(field["type"], nlohmann::json::parse(c.type));
    }
}

TEST(ContractDocument, NamesTheColumnOfAFieldReadFromARow) {
    const auto document = nlohmann::json::parse(commands::contract_document(record_catalog()));
    EXPECT_EQ(field_of(document, "Contact", "firstName")["column"], "first_name");
    EXPECT_FALSE(field_of(document, "Contact", "customFields").contains("column"));
}

TEST(ContractDocument, RefusesARowWhoseRecordIsNotCatalogued) {
    try {
        commands::contract_document({});
        FAIL() << "an empty catalog was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("SaveAppSettingsInput of save_settings"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace quill::records
