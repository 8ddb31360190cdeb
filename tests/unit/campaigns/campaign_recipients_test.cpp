/*
 * Checks who a campaign is sent to: one function counts the recipients, a second stores their
 * delivery rows, and a third accepts or refuses the filter words. The fixture's helpers write
 * contacts and filters with SQL, call the functions on a new connection each time and read the
 * stored rows back. Counting and queueing differ on purpose-built data: the count leaves out
 * suppressed contacts but includes each holder of a shared address, while the queue stores
 * suppressed contacts too but only one row per address. The count can therefore be lower or higher
 * than the number of rows queued.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "campaigns/lifecycle/recipients.h"
#include "database_command_test.h"
#include "storage/database.h"

namespace quill::lifecycle {
namespace {

// Campaign 1 sends to lists 1 and 2; list 3 belongs to no campaign.
class CampaignRecipients : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        // No filters are set on the campaign, so tests that don't call filters() rely on the
        // column defaults, which let a freshly inserted contact through.
        sql(R"(
INSERT INTO email_lists (id, name) VALUES (1, 'A'), (2, 'B'), (3, 'Outside');
INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'Spring', 'Hello', 1);
INSERT INTO campaign_lists (campaign_id, list_id) VALUES (1, 1), (1, 2);
)");
    }

    // A contact in `list` with the given extra columns, e.g. "consent = 'opt_out'".
    void contact(int id, const std::string& email, int list = 1, const std::string& set = "") {
        sql("INSERT INTO contacts (id, email, consent_source) VALUES (" + std::to_string(id) + ", '" + email +
            "', 'form');"
            "INSERT INTO list_contacts (list_id, contact_id) VALUES (" +
            std::to_string(list) + ", " + std::to_string(id) + ")");
        // The extra columns are written after the insert, so an empty `set` leaves the defaults in
        // place. The text goes in as SQL, so string values carry their own quotes.
        if (!set.empty()) sql("UPDATE contacts SET " + set + " WHERE id = " + std::to_string(id));
    }
    // Writes the filters straight to the row, without passing through validate_recipient_filters.
    void filters(const std::string& consent, const std::string& status) {
        sql("UPDATE campaigns SET recipient_consent_filter = '" + consent + "', recipient_status_filter = '" + status +
            "' WHERE id = 1");
    }

    std::int64_t count() {
        auto db = storage::open_database(state_->database_path);
        return count_campaign_recipients(db, 1);
    }
    // The result is the number of rows added by this call, suppressed ones included, so a repeated
    // call with no newcomers gives 0.
    std::int64_t queue() {
        auto db = storage::open_database(state_->database_path);
        return queue_eligible_deliveries(db, 1);
    }
    // (contact id, status) of campaign 1's rows, by contact id.
    std::vector<std::pair<std::int64_t, std::string>> rows() {
        // A connection of its own sees only what queue() has committed.
        auto db = storage::open_database(state_->database_path);
        auto query = db.prepare("SELECT contact_id, status FROM deliveries WHERE campaign_id = 1 ORDER BY contact_id");
        std::vector<std::pair<std::int64_t, std::string>> out;
        while (query.step())
            out.emplace_back(query.column<std::int64_t>(0), query.column<std::string>(1));
        return out;
    }
};

using Rows = std::vector<std::pair<std::int64_t, std::string>>;

TEST_F(CampaignRecipients, FiltersAndDataQualityDecideEligibility) {
    struct Case {
        const char* consent_filter;
        const char* status_filter;
        const char* contact_set; // columns of the one contact
        const char* email;
        bool eligible;
    };
    // The "opt_in" filter also admits unknown consent, while "opt_out" admits opted-out contacts
    // only. A status filter of "all" lets even a deleted contact through. Under "all" and
    // "subscribed", a risky verification passes but invalid and incomplete do not, and an archived
    // contact or an empty address is left out.
    const Case cases[] = {
        {"opt_in", "all", "consent = 'opt_in'", "a@example.com", true},
        {"opt_in", "all", "consent = 'unknown'", "a@example.com", true},
        {"opt_in", "all", "consent = 'opt_out'", "a@example.com", false},
        {"opt_out", "all", "consent = 'opt_out'", "a@example.com", true},
        {"opt_out", "all", "consent = 'opt_in'", "a@example.com", false},
        {"all", "subscribed", "status = 'unsubscribed'", "a@example.com", false},
        {"all", "unsubscribed", "status = 'unsubscribed'", "a@example.com", true},
        {"all", "unsubscribed", "status = 'subscribed'", "a@example.com", false},
        {"all", "all", "status = 'deleted'", "a@example.com", true},
        {"all", "subscribed", "verification_status = 'risky'", "a@example.com", true},
        {"all", "subscribed", "verification_status = 'valid'", "a@example.com", true},
        {"all", "subscribed", "verification_status = 'invalid'", "a@example.com", false},
        {"all", "subscribed", "verification_status = 'incomplete'", "a@example.com", false},
        {"all", "subscribed", "archived_at = '2025-01-01 00:00:00'", "a@example.com", false},
        {"all", "subscribed", "", "", false},
        // Only the empty address is excluded; blanks pass (the sender refuses them later).
        {"all", "subscribed", "", "  ", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.consent_filter) + " / " + c.status_filter + " / " + c.contact_set + " / '" +
                     c.email + "'");
        // Each case uses contact 1 again, so the rows that name it go first and the contact last.
        // A delivery left over from the case before would keep queue() from adding one, and an
        // eligible case would then give 0.
        sql("DELETE FROM deliveries; DELETE FROM list_contacts; DELETE FROM contacts");
        filters(c.consent_filter, c.status_filter);
        contact(1, c.email, 1, c.contact_set);
        // With a single contact and no suppressions, the count and the queue must agree.
        EXPECT_EQ(count(), c.eligible ? 1 : 0);
        EXPECT_EQ(queue(), c.eligible ? 1 : 0);
    }
}

TEST_F(CampaignRecipients, NoListsOrEmptyListsCountAndQueueNothing) {
    // The campaign has its two lists here, but no contact is in them.
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(queue(), 0);
    // campaigns.list_id still holds 1 and the contact is in list 1, yet nothing is found: the
    // audience comes from campaign_lists alone.
    sql("DELETE FROM campaign_lists");
    contact(1, "a@example.com");
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(queue(), 0);
}

TEST_F(CampaignRecipients, AContactInTwoListsCountsAndQueuesOnce) {
    contact(1, "a@example.com", 1);
    // The contact is now reachable through both lists of the campaign, so a plain join would find
    // it twice.
    sql("INSERT INTO list_contacts (list_id, contact_id) VALUES (2, 1)");
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(queue(), 1);
    EXPECT_EQ(rows(), (Rows{{1, "pending"}}));
}

TEST_F(CampaignRecipients, SuppressionsMatchByAsciiCaseOnGlobalOrAnyCampaignList) {
    // Contact 3 is the only one in list 2; the others are in list 1. Contact 2's address starts
    // with a blank.
    contact(1, "Case@Example.com");
    contact(2, " lead@example.com");
    contact(3, "viaB@example.com", 2);
    contact(4, "outside@example.com");
    contact(5, "kept@example.com");
    // Row one differs from contact 1's address in letter case only. Row three is scoped to list 1
    // and still stops contact 3 in list 2, since both lists belong to the campaign. Row four is
    // scoped to list 3, which the campaign doesn't use, so contact 4 goes through.
    sql(R"(
INSERT INTO suppressions (email, scope, list_id, reason) VALUES
    ('case@example.COM', 'global', NULL, 'bounce'),
    ('lead@example.com', 'global', NULL, 'bounce'),
    ('viab@example.com', 'list', 1, 'stop'),
    ('outside@example.com', 'list', 3, 'stop');
)");
    // A leading blank is not trimmed away; a list-scoped row counts for any list of the campaign only.
    EXPECT_EQ(count(), 3);
    // Contacts 1 and 3 are missing from the count of 3, but the queue stores them as well, with
    // the status "suppressed".
    EXPECT_EQ(queue(), 5);
    EXPECT_EQ(rows(), (Rows{{1, "suppressed"}, {2, "pending"}, {3, "suppressed"}, {4, "pending"}, {5, "pending"}}));
}

TEST_F(CampaignRecipients, AllSuppressedCountsZeroButStillQueuesRows) {
    contact(1, "a@example.com");
    sql("INSERT INTO suppressions (email, scope, reason) VALUES ('A@example.com', 'global', 'bounce')");
    // A count of 0 does not mean that queue() writes nothing: the suppressed contact still gets
    // its row.
    EXPECT_EQ(count(), 0);
    EXPECT_EQ(queue(), 1);
    EXPECT_EQ(rows(), (Rows{{1, "suppressed"}}));
}

TEST_F(CampaignRecipients, OneAddressIsQueuedOnceForTheLowestContact) {
    // Contacts 4 and 2 share an address once case and outer blanks are ignored, so blanks matter
    // less here than in the match against suppressions. Contact 4 is inserted first, but the row
    // goes to the lower id, 2.
    contact(4, "same@example.com");
    contact(2, "Same@Example.com ", 2);
    contact(7, "other@example.com");
    // The count is of contacts, so both holders of the address count.
    EXPECT_EQ(count(), 3);
    // Three contacts hold two different addresses, so two rows are stored.
    EXPECT_EQ(queue(), 2);
    EXPECT_EQ(rows(), (Rows{{2, "pending"}, {7, "pending"}}));

    // Once the address has a row, another holder never gets one, even a lower id that became eligible later.
    contact(1, " same@example.com");
    // Contact 1 is now the lowest eligible holder, as contact 2 is archived. The row of contact 2
    // still claims the address; a second row would send to the same mailbox twice.
    sql("UPDATE contacts SET archived_at = '2025-01-01 00:00:00' WHERE id = 2");
    EXPECT_EQ(queue(), 0);
    EXPECT_EQ(rows(), (Rows{{2, "pending"}, {7, "pending"}}));
}

TEST_F(CampaignRecipients, QueueingAgainAddsOnlyNewcomersAndLeavesRowsAlone) {
    contact(1, "a@example.com");
    contact(2, "b@example.com");
    EXPECT_EQ(queue(), 2);
    EXPECT_EQ(queue(), 0);
    // Contact 1 is finished and contact 2 becomes suppressed after it was queued. The next call
    // must neither reset the first row nor turn the second into "suppressed"; it adds contact 3
    // and nothing else.
    sql("UPDATE deliveries SET status = 'successful' WHERE contact_id = 1;"
        "INSERT INTO suppressions (email, scope, reason) VALUES ('b@example.com', 'global', 'stop')");
    contact(3, "c@example.com", 2);
    EXPECT_EQ(queue(), 1);
    EXPECT_EQ(rows(), (Rows{{1, "successful"}, {2, "pending"}, {3, "pending"}}));
}

TEST(RecipientFilters, OnlyTheExactVocabularyIsAccepted) {
    const std::string consent = "Choose All, Opt-in (including Unknown), or Opt-out for consent.";
    const std::string status = "Choose All, Subscribe, or Unsubscribe for contact status.";
    struct Case {
        const char* consent;
        const char* status;
        std::string expected; // empty: valid
    };
    // Words are compared exactly, without trimming or case folding, and an empty word does not
    // stand for "all". When both are bad the consent sentence is given, so consent is checked
    // first. "deleted" is refused as a filter, though a contact may have that status.
    const Case cases[] = {
        {"all", "subscribed", ""},  {"opt_in", "all", ""},         {"opt_out", "unsubscribed", ""},
        {"Opt_in", "all", consent}, {"opt_in ", "all", consent},   {"", "all", consent},
        {"bad", "bad", consent},    {"all", "Subscribed", status}, {"all", "deleted", status},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.consent) + " / " + c.status);
        // A valid pair gives no sentence, which value_or turns into the empty string that marks
        // such cases.
        EXPECT_EQ(validate_recipient_filters(c.consent, c.status).value_or(""), c.expected);
    }
}

} // namespace
} // namespace quill::lifecycle
