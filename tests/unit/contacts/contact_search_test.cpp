// The contact search answers exactly what a scan of every row with the search's LIKE answers, whether it reads the
// trigram index or the rows, for patterns with wildcards, case, non-ASCII text and one or two characters.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "contacts/commands.h"
#include "core/text.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::contacts {
namespace {

constexpr const char* kFixture = R"SQL(
INSERT INTO contacts (id, email, first_name, last_name, display_name, status, consent_source, created_at) VALUES
    (1, 'ann.lee@example.com', 'Ann', 'Lee', 'Ann Lee', 'subscribed', 'test', '2024-01-01 00:00:01'),
    (2, 'BOB@Example.COM', 'Bob', 'Tan', 'Bobby', 'unsubscribed', 'test', '2024-01-02 00:00:00'),
    (3, 'e%_x@example.com', 'Eve', 'O''Neil', 'Eve O''Neil', 'subscribed', 'test', '2024-01-03 00:00:00'),
    (4, 'eax@example.com', 'Ea', '', 'Ea', 'subscribed', 'test', '2024-01-04 00:00:00'),
    (5, 'elan@example.fr', 'Élan', 'Dupré', 'Élan Dupré', 'subscribed', 'test', '2024-01-05 00:00:00'),
    (6, 'zhang@example.cn', '张伟', '', '张伟', 'subscribed', 'test', '2024-01-05 00:00:00'),
    (7, 'ann2@example.com', 'Annabel', 'Lee', 'Annie', 'deleted', 'test', '2024-01-06 00:00:00'),
    (8, 'dupre@example.fr', 'ÉLAN', 'DUPRÉ', 'ÉLAN DUPRÉ', 'subscribed', 'test', '2024-01-07 00:00:00'),
    (9, 'x@y.z', 'first', 'last', 'first last', 'subscribed', 'test', '2024-01-07 00:00:00');
)SQL";

class ContactSearch : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        sql(kFixture);
        // Plenty of rows holding the common trigrams, so that a small page finds a scan cheaper than the index.
        sql("WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < 160) INSERT INTO contacts "
            "(id, email, first_name, consent_source, created_at) SELECT i, 'filler' || i || '@example.com', 'Filler', "
            "'test', '2023-01-01 00:00:00' FROM n");
    }

    std::vector<std::int64_t> searched(const std::string& search, int limit, int offset) {
        std::vector<std::int64_t> ids;
        const nlohmann::json query = {{"search", search}, {"limit", limit}, {"offset", offset}};
        for (const auto& contact : run_json("list_contacts", {{"query", query}}))
            ids.push_back(contact["id"].get<std::int64_t>());
        return ids;
    }

    // The rows the search means, read by scanning every one.
    std::vector<std::int64_t> scanned(const std::string& search) {
        const std::string pattern = "%" + text::to_unicode_lower(text::trim_white_space(search)) + "%";
        auto db = storage::open_database(state_->database_path);
        auto query = db.prepare("SELECT id FROM contacts WHERE status <> 'deleted' AND archived_at IS NULL AND "
                                "(lower(email) LIKE ?1 OR lower(first_name) LIKE ?1 OR lower(last_name) LIKE ?1 OR "
                                "lower(display_name) LIKE ?1) ORDER BY created_at DESC, id DESC");
        query.bind(1, pattern);
        std::vector<std::int64_t> ids;
        while (query.step())
            ids.push_back(query.column<std::int64_t>(0));
        return ids;
    }
};

// Long patterns among them hold one rare trigram beside common ones, or words the index holds apart.
TEST_F(ContactSearch, IndexAndScanGiveTheSameRows) {
    const char* const searches[] = {
        "ann",  "ANN",        "ann lee",    "n le",    "bob@example", "BOBBY",     "e%_x",    "e_x",   "%",
        "_",    "a",          "an",         "x@",      "o'neil",      "élan",      "ÉLAN",    "dupré", "张伟",
        "伟",   "example",    "exam%le.fr", "le.co",   "filler1",     "nobody",    "st la",   "a_n",   "%%%",
        "e%x@", "ler150@exa", "r15",        "ann%lee", "n_le",        "lan dupré", "lee ann",
    };
    for (const char* search : searches) {
        const auto expected = scanned(search);
        EXPECT_EQ(searched(search, 500, 0), expected) << search;
        // Page by page, where a page of one row may read the rows instead of the index.
        const std::size_t pages = std::min<std::size_t>(expected.size() + 1, 12);
        std::vector<std::int64_t> paged;
        for (std::size_t offset = 0; offset < pages; ++offset) {
            for (auto id : searched(search, 1, static_cast<int>(offset)))
                paged.push_back(id);
        }
        const std::vector<std::int64_t> first(expected.begin(), expected.begin() + std::min(expected.size(), pages));
        EXPECT_EQ(paged, first) << search;
    }
}

TEST_F(ContactSearch, FollowsEveryChangeOfTheSearchedColumns) {
    sql("UPDATE contacts SET email = 'renamed@example.com', display_name = 'Zed' WHERE id = 1");
    EXPECT_EQ(searched("ann.lee", 500, 0), std::vector<std::int64_t>{});
    EXPECT_EQ(searched("renamed", 500, 0), std::vector<std::int64_t>{1});
    EXPECT_EQ(searched("zed", 500, 0), std::vector<std::int64_t>{1});
    // Still found by the names the display name no longer holds.
    EXPECT_EQ(searched("lee", 500, 0), std::vector<std::int64_t>{1});
    sql("DELETE FROM contacts WHERE id = 9");
    EXPECT_EQ(searched("first", 500, 0), std::vector<std::int64_t>{});
}

} // namespace
} // namespace quill::contacts
