/*
 * Checks that updating a contact from synchronized values leaves the row, its search index and the
 * live count in a consistent state. Each case starts from one fresh row, optionally alters it with
 * SQL, reads it back as the values a peer would send, changes at most one of them and applies the
 * update. One joined text then compares the columns the update may touch. Because the values are
 * read after the SQL, the update sees just the difference that the case names.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contacts/synced_contacts.h"
#include "database_command_test.h"
#include "schema_listing.h"
#include "storage/database.h"

namespace quill::contacts {
namespace {

using quill::testing::query_text;

class SyncedContacts : public quill::testing::DatabaseCommandTest {
  protected:
    std::string q(const std::string& query) {
        auto db = storage::open_database(state_->database_path);
        return query_text(db, query);
    }
    // The values a peer sends for the row as it stands.
    SyncedContactValues values_of(std::int64_t id) {
        auto db = storage::open_database(state_->database_path);
        // Columns 0 to 19 must stay in the order of the texts array below, and the three flags
        // must follow as 20, 21 and 22. A column added in one place only would shift values into
        // the wrong members.
        auto row =
            db.prepare("SELECT email, first_name, last_name, display_name, phone, address, postcode, country, "
                       "country_code, company, job_title, birthday, language, language_code, currency, "
                       "tax_number, lead_source, consent, notes, custom_fields, display_name_custom, "
                       "archived_at IS NOT NULL, verification_status = 'incomplete' FROM contacts WHERE id = ?1");
        row.bind(1, id);
        EXPECT_TRUE(row.step());
        SyncedContactValues v;
        std::string* texts[] = {&v.email,      &v.first_name,  &v.last_name, &v.display_name,  &v.phone,
                                &v.address,    &v.postcode,    &v.country,   &v.country_code,  &v.company,
                                &v.job_title,  &v.birthday,    &v.language,  &v.language_code, &v.currency,
                                &v.tax_number, &v.lead_source, &v.consent,   &v.notes,         &v.custom_fields};
        for (int i = 0; i < 20; ++i)
            *texts[i] = row.column<std::string>(i);
        v.display_name_custom = row.column<std::int64_t>(20) != 0;
        v.archived = row.column<std::int64_t>(21) != 0;
        v.incomplete = row.column<std::int64_t>(22) != 0;
        return v;
    }
};

// Whichever columns change, the row ends as the full update of every column made it, its search entry and counts
// with it.
TEST_F(SyncedContacts, AnUpdateWritesWhatChangedAsTheFullUpdateWould) {
    struct Case {
        const char* name;
        const char* before; // SQL run on the row first
        std::function<void(SyncedContactValues&)> change;
        // status, archived, check, detail, consent source, email, first name, language code, notes
        std::string expected;
    };
    const std::string detail(kIncompleteSyncedContact);
    // The stored result depends on more than the changed member. An update brings a deleted
    // contact back as subscribed, replaces the detail 'old' with the standard one while the
    // contact stays incomplete, and clears it once complete. The consent source turns into
    // "Contact Sync" only in the case where consent itself changes; the others keep 'test'.
    const std::vector<Case> cases{
        {"notes only", "", [](auto& v) { v.notes = "new"; }, "subscribed|0|unknown||test|ada@example.com|Ada|en|new"},
        {"first name", "", [](auto& v) { v.first_name = "Augusta"; },
         "subscribed|0|unknown||test|ada@example.com|Augusta|en|"},
        {"address case", "", [](auto& v) { v.email = "Ada@example.com"; },
         "subscribed|0|unknown||test|Ada@example.com|Ada|en|"},
        {"language code", "", [](auto& v) { v.language_code = "EN"; },
         "subscribed|0|unknown||test|ada@example.com|Ada|EN|"},
        {"deleted comes back", "UPDATE contacts SET status = 'deleted'", [](auto&) {},
         "subscribed|0|unknown||test|ada@example.com|Ada|en|"},
        {"archive ends", "UPDATE contacts SET archived_at = '2020-01-01'", [](auto& v) { v.archived = false; },
         "subscribed|0|unknown||test|ada@example.com|Ada|en|"},
        {"archived anew", "UPDATE contacts SET archived_at = '2020-01-01'", [](auto& v) { v.notes = "x"; },
         "subscribed|1|unknown||test|ada@example.com|Ada|en|x"},
        {"now incomplete", "", [](auto& v) { v.incomplete = true; },
         "subscribed|0|incomplete|" + detail + "|test|ada@example.com|Ada|en|"},
        {"complete again", "UPDATE contacts SET verification_status = 'incomplete', verification_detail = 'old'",
         [](auto& v) { v.incomplete = false; }, "subscribed|0|unknown||test|ada@example.com|Ada|en|"},
        {"still incomplete", "UPDATE contacts SET verification_status = 'incomplete', verification_detail = 'old'",
         [](auto& v) { v.notes = "y"; }, "subscribed|0|incomplete|" + detail + "|test|ada@example.com|Ada|en|y"},
        {"consent", "", [](auto& v) { v.consent = "opt_out"; },
         "subscribed|0|unknown||Contact Sync|ada@example.com|Ada|en|"},
    };
    for (const auto& c : cases) {
        // The table holds one contact at a time, which is why the case SQL and the checks below
        // need no WHERE.
        sql("DELETE FROM contacts");
        sql("INSERT INTO contacts (email, first_name, last_name, language_code, consent, consent_source) "
            "VALUES ('ada@example.com', 'Ada', 'Lovelace', 'en', 'opt_in', 'test')");
        const auto id = std::stoll(q("SELECT max(id) FROM contacts"));
        // An empty text means the row is used as inserted.
        if (*c.before) sql(c.before);
        SyncedContactValues v = values_of(id);
        c.change(v);
        {
            // The block ends this connection before the checks open their own.
            auto db = storage::open_database(state_->database_path);
            update_synced_contact(db, id, v);
        }
        // The old stamp would also pass IS NOT NULL. Comparing with '2020-01-01', the value set by
        // the case, gives 1 only if the update wrote a later time.
        const std::string archived =
            std::string(c.name) == "archived anew" ? "archived_at > '2020-01-01'" : "archived_at IS NOT NULL";
        EXPECT_EQ(q("SELECT status || '|' || (" + archived +
                    ") || '|' || verification_status || '|' || "
                    "verification_detail || '|' || consent_source || '|' || email || '|' || first_name || '|' || "
                    "language_code || '|' || notes FROM contacts"),
                  c.expected)
            << c.name;
        // This is the FTS5 integrity check. With rank 1 it also compares the index with the
        // content table, and raises an error if an update changed a contact without its search
        // entry.
        EXPECT_NO_THROW(sql("INSERT INTO contact_search (contact_search, rank) VALUES ('integrity-check', 1)"))
            << c.name;
        // The stored counter must match a fresh count, which matters most for the cases that cross
        // between deleted or archived and live.
        EXPECT_EQ(q("SELECT (SELECT live_contacts FROM contact_counts) = "
                    "(SELECT count(*) FROM contacts WHERE status <> 'deleted' AND archived_at IS NULL)"),
                  "1")
            << c.name;
    }
}

} // namespace
} // namespace quill::contacts
