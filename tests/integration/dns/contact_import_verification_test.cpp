// Importing contacts with "Verify before import" on: each address is judged by the real lookup of its domain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "accounts/dns_resolver.h"
#include "contacts/contact_import_commit.h"
#include "dns_peers.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::contacts {
namespace {

// GoogleTest builds a new fixture for each test, so each one starts with its own folder, database
// and credential store and no contacts from another test.
class ImportVerification : public ::testing::Test {
  protected:
    // The inserted list has the id that import() uses. The UPDATE relies on init_database having
    // created the settings row; without the setting the addresses would not be looked up.
    void SetUp() override {
        state_.database_path = storage::init_database(folder_.path());
        storage::open_database(state_.database_path)
            .exec("INSERT INTO email_lists (id, name) VALUES (1, 'A'); UPDATE settings SET verify_before_import = 1");
    }
    // The override outlives the fixture, so it is cleared here, which also happens when an
    // assertion has failed.
    void TearDown() override { accounts::dns::set_server_override(std::nullopt); }

    records::ImportResult import(const std::string& content) {
        records::ImportContactsInput input;
        input.list_id = 1;
        input.filename = "people.csv";
        input.content = content;
        input.consent_source = "Fair";
        input.continue_on_errors = true;
        return import_contacts(state_, input);
    }
    std::string verdicts() {
        auto db = storage::open_database(state_.database_path);
        auto query = db.prepare("SELECT group_concat(email || ' ' || verification_status, ', ') FROM "
                                "(SELECT * FROM contacts ORDER BY id)");
        // An aggregate without GROUP BY yields one row even for an empty table, so the result of
        // step() needs no check.
        query.step();
        return query.column<std::string>(0);
    }

    // An import reads the settings, and with them the credentials' status.
    secrets::ScopedCredentialStore credentials_{std::make_shared<secrets::MemoryCredentialStore>()};
    // Declared before state_, so the folder is destroyed after it.
    testing::TempFolder folder_{"importdns"};
    core::AppState state_;
};

TEST_F(ImportVerification, EveryVerdictIsSavedAndCounted) {
    testing::DnsmasqPeer peer;
    accounts::dns::set_server_override(accounts::dns::ServerOverride{peer.port(), 1, 1});
    // A null MX is a clear no; a name without MX data leaves the lookup inconclusive.
    const auto result = import("email\nann@mx.quill.test\nbob@nullmx.quill.test\ncy@nomx.quill.test\n");
    // All three rows count as imported: an invalid or risky verdict is stored with the contact and
    // does not keep it out.
    EXPECT_EQ(result.imported.value, 3u);
    EXPECT_EQ(result.invalid.value, 1u);
    EXPECT_EQ(result.risky.value, 1u);
    EXPECT_EQ(verdicts(), "ann@mx.quill.test valid, bob@nullmx.quill.test invalid, cy@nomx.quill.test risky");
}

TEST_F(ImportVerification, EachDomainIsAskedOnceAndASilentOneCostsOneTimeOut) {
    // The peer script receives the 20 as its delay in milliseconds and the name as the one to
    // leave unanswered.
    testing::DnsmasqPeer peer(testing::RelayOptions{20, "silent.quill.test"});
    accounts::dns::set_server_override(accounts::dns::ServerOverride{peer.port(), 1, 1});
    std::string file = "email\n";
    // 40 rounds of three rows make 120 contacts on three domains. The q rows spell theirs in upper
    // case, yet the query count below is taken for the lower-case name.
    for (int i = 0; i < 40; ++i)
        file += "p" + std::to_string(i) + "@silent.quill.test\nq" + std::to_string(i) + "@MX.quill.test\nr" +
                std::to_string(i) + "@nullmx.quill.test\n";
    const auto result = import(file);
    EXPECT_EQ(result.imported.value, 120u);
    EXPECT_EQ(result.risky.value, 40u);
    EXPECT_EQ(result.invalid.value, 40u);
    // Forty rows share this one query. It also depends on the override allowing a single attempt,
    // since a retry would be logged as a second one.
    EXPECT_EQ(peer.queries_for("silent.quill.test"), 1u);
    EXPECT_EQ(peer.queries_for("mx.quill.test"), 1u);
    EXPECT_EQ(peer.queries_for("nullmx.quill.test"), 1u);

    auto db = storage::open_database(state_.database_path);
    // Grouping by status and detail together means that rows of one status with differing details
    // would show up as an extra group.
    auto query = db.prepare("SELECT verification_status, verification_detail, COUNT(*) FROM contacts "
                            "GROUP BY 1, 2 ORDER BY 1");
    std::vector<std::string> groups;
    while (query.step()) {
        // The resolver's own words after the colon are its business.
        const auto detail = query.column<std::string>(1);
        // Without a colon find() returns npos and substr() keeps the whole detail; "The DNS lookup
        // was inconclusive: ..." is cut to the part before the colon.
        groups.push_back(query.column<std::string>(0) + " " + detail.substr(0, detail.find(':')) + " " +
                         query.column<std::string>(2));
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"invalid The domain does not publish an MX record. 40",
                                                "risky The DNS lookup was inconclusive 40",
                                                "valid Syntax is valid and the domain publishes an MX record. 40"}));
}

} // namespace
} // namespace quill::contacts
