// Adding and removing suppressions: one row per address, scope and list, and only the address proper.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "contacts/commands.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::contacts {
namespace {

using nlohmann::json;

// Runs the suppression commands through the command table and reads the stored rows back from the
// database file, so the answers and the table are checked separately. List 1 exists in every test
// because a list-scoped suppression needs a list row to refer to.
class Suppressions : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        sql("INSERT INTO email_lists (id, name) VALUES (1, 'A')");
    }
    json add(json input) { return run_json("add_suppression", {{"input", std::move(input)}}); }
    std::string rows() {
        auto db = storage::open_database(state_->database_path);
        // COALESCE is needed because joining a NULL with || gives NULL, and group_concat skips
        // NULLs, so global rows would vanish from the text. The inner ORDER BY fixes the order of
        // the joined rows.
        auto query = db.prepare("SELECT group_concat(id || ':' || email || ':' || scope || ':' || "
                                "COALESCE(list_id, '-') || ':' || reason, ' ') FROM (SELECT * FROM suppressions "
                                "ORDER BY id)");
        query.step();
        // group_concat over an empty table yields one row holding NULL, which becomes the empty
        // text here.
        return query.is_null(0) ? "" : query.column<std::string>(0);
    }
};

TEST_F(Suppressions, AddingAgainReplacesTheReasonOfTheSameAddressScopeAndList) {
    const auto first = add({{"email", "  Ann@Example.COM "}, {"reason", " Bounced "}});
    EXPECT_EQ(first["email"], "ann@example.com");
    EXPECT_EQ(first["scope"], "global");
    EXPECT_EQ(first["listId"], nullptr);
    EXPECT_EQ(first["reason"], "Bounced");
    EXPECT_TRUE(first["createdAt"].get<std::string>().ends_with("+00:00"));

    const auto again = add({{"email", "ANN@example.com"}, {"reason", "Asked"}});
    EXPECT_EQ(again["id"], first["id"]);
    // The same address with a list is a second row beside the global one, and the next call with
    // list 1 only changes that row's reason.
    const auto for_list = add({{"email", "ann@example.com"}, {"listId", 1}, {"reason", ""}});
    EXPECT_EQ(for_list["scope"], "list");
    EXPECT_EQ(add({{"email", "ann@example.com"}, {"listId", 1}, {"reason", "x"}})["id"], for_list["id"]);
    EXPECT_EQ(rows(), "1:ann@example.com:global:-:Asked 2:ann@example.com:list:1:x");
}

TEST_F(Suppressions, RefusesAnythingButAnAddressAndAnUnknownList) {
    // The last address is well formed inside a display-name form, and is still refused because
    // only the bare address counts.
    for (const char* email : {"", "   ", "not an address", "Ann <ann@example.com>"})
        EXPECT_EQ(failure_of("add_suppression", {{"input", {{"email", email}, {"reason", ""}}}}),
                  "Enter a valid email address to suppress.")
            << email;
    // List 9 was never inserted, so the foreign key refuses the row and the database's own message
    // is passed on.
    EXPECT_EQ(failure_of("add_suppression", {{"input", {{"email", "a@x.com"}, {"listId", 9}, {"reason", ""}}}}),
              "Unable to save the suppression: FOREIGN KEY constraint failed");
    EXPECT_EQ(rows(), "");
}

TEST_F(Suppressions, BulkAddsEachDistinctAddressAndStopsAtTheFirstBadOne) {
    EXPECT_EQ(failure_of("bulk_add_suppressions", {{"input", {{"emails", json::array()}, {"reason", ""}}}}),
              "Select at least one contact to suppress.");
    // Blank entries are skipped without an error, so a list of blanks answers an empty array,
    // while a list with no entries at all is refused.
    EXPECT_EQ(run_json("bulk_add_suppressions", {{"input", {{"emails", {" ", ""}}, {"reason", ""}}}}), json::array());
    const auto added =
        run_json("bulk_add_suppressions",
                 {{"input", {{"emails", {"A@x.com", " a@X.com ", "a@x.com", "b@x.com"}}, {"reason", "r"}}}});
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]["email"], "a@x.com");
    EXPECT_EQ(added[1]["email"], "b@x.com");
    EXPECT_EQ(
        failure_of("bulk_add_suppressions", {{"input", {{"emails", {"c@x.com", "bad", "d@x.com"}}, {"reason", ""}}}}),
        "Enter a valid email address to suppress.");
    EXPECT_EQ(rows(), "1:a@x.com:global:-:r 2:b@x.com:global:-:r 3:c@x.com:global:-:");
}

TEST_F(Suppressions, DeletingAnIdTwiceIsNoFailure) {
    const auto id = add({{"email", "a@x.com"}, {"reason", ""}})["id"];
    EXPECT_EQ(run("delete_suppression", {{"suppressionId", id}}), "null");
    EXPECT_EQ(run("delete_suppression", {{"suppressionId", id}}), "null");
    EXPECT_EQ(rows(), "");
}

} // namespace
} // namespace quill::contacts
