#include "core/agreement.h"

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "commands/json_writer.h"
#include "schema_listing.h"
#include "temp_folder.h"

namespace quill::core {
namespace {

class Agreement : public ::testing::Test {
  protected:
    Agreement() { state.database_path = storage::init_database(dir.path()); }

    std::string status(const std::string& version) {
        return commands::to_json_text(get_agreement_status(state, version));
    }
    void backdate() {
        auto db = storage::open_database(state.database_path);
        db.exec("UPDATE settings SET agreement_accepted_at = '2020-01-01 00:00:00'");
    }
    std::string accepted_at() {
        auto db = storage::open_database(state.database_path);
        return testing::query_text(db, "SELECT agreement_accepted_at FROM settings");
    }

    quill::testing::TempFolder dir;
    AppState state;
};

TEST_F(Agreement, FreshDatabaseHasNoAcceptance) {
    for (const char* version : {"2026-07-31", ""})
        EXPECT_EQ(status(version), R"({"accepted":false,"acceptedVersion":null,"acceptedAt":null})");
}

TEST_F(Agreement, AcceptanceIsStoredTrimmedAndComparedExactly) {
    const auto answer = accept_agreement(state, " 2026-07-31\t");
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ(answer.accepted_version, "2026-07-31");
    ASSERT_TRUE(answer.accepted_at);
    EXPECT_EQ(answer.accepted_at->size(), 19u); // CURRENT_TIMESTAMP form

    EXPECT_TRUE(get_agreement_status(state, "2026-07-31").accepted);
    EXPECT_TRUE(get_agreement_status(state, "  2026-07-31 ").accepted);
    const auto other = get_agreement_status(state, "2026-08-01");
    EXPECT_FALSE(other.accepted);
    EXPECT_EQ(other.accepted_version, "2026-07-31");
    EXPECT_EQ(other.accepted_at, answer.accepted_at);

    accept_agreement(state, "beta");
    EXPECT_FALSE(get_agreement_status(state, "Beta").accepted);
    EXPECT_FALSE(get_agreement_status(state, "").accepted);
}

TEST_F(Agreement, LaterAcceptanceReplacesTheEarlierOne) {
    accept_agreement(state, "2026-07-31");
    backdate();
    const auto older = accept_agreement(state, "2025-01-01");
    EXPECT_EQ(older.accepted_version, "2025-01-01");
    EXPECT_NE(older.accepted_at, "2020-01-01 00:00:00"); // the time moves forward
    EXPECT_FALSE(get_agreement_status(state, "2026-07-31").accepted);
}

TEST_F(Agreement, BlankVersionIsRefusedAndChangesNothing) {
    accept_agreement(state, "v1");
    backdate();
    for (const char* blank : {"", "   ", "\t\n"}) {
        try {
            accept_agreement(state, blank);
            FAIL() << "accepted a blank version";
        } catch (const commands::UserError& e) {
            EXPECT_EQ(std::string(e.what()), "The agreement version is required.");
        }
    }
    EXPECT_EQ(accepted_at(), "2020-01-01 00:00:00");
    EXPECT_TRUE(get_agreement_status(state, "v1").accepted);
}

TEST_F(Agreement, MissingSettingsRowIsAReadFailure) {
    {
        auto db = storage::open_database(state.database_path);
        db.exec("DELETE FROM settings");
    }
    try {
        get_agreement_status(state, "v1");
        FAIL() << "answered without a settings row";
    } catch (const commands::UserError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Unable to read the license agreement status: ", 0), 0u) << e.what();
    }
}

} // namespace
} // namespace quill::core
