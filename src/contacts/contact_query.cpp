#include "contacts/contact_query.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include "commands/arg_reader.h"
#include "core/text.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

using storage::storage_failure;

constexpr storage::ListFailures kListFailures{
    "Unable to prepare contacts: ", "Unable to read a contact: ", "Unable to read a contact: "};
constexpr std::int64_t kDefaultLimit = 500;
constexpr std::int64_t kMaxLimit = 1'000'000;
// The offset counted when planning the list filter, capped so that limit + offset cannot overflow.
constexpr std::int64_t kMaxPlannedOffset = 1'000'000'000;

// Every status a contact holds except 'deleted', read from the status index one distinct value at a time. Written
// as this IN set rather than "status <> 'deleted'" because an inequality on the index's first column hides the
// index's creation order: with equalities SQLite walks each status newest-first and stops after the page, where
// the inequality makes it sort every live contact (seconds on a million rows).
constexpr std::string_view kLiveStatus =
    "c.status IN (WITH RECURSIVE statuses(value) AS (SELECT min(status) FROM contacts UNION ALL "
    "SELECT (SELECT min(status) FROM contacts WHERE status > statuses.value) FROM statuses WHERE value IS NOT NULL) "
    "SELECT value FROM statuses WHERE value IS NOT NULL AND value <> 'deleted')";

// How many contacts a list may have for its members to be read one by one and sorted (IN) rather than found by
// walking the contacts newest-first and checking each one's membership (EXISTS), which stops once `walked` rows
// are found. The walk visits about walked x contacts / members rows and the member read about members, so they
// cost the same near members^2 = k x walked x contacts; k = 0.25 was measured on a million contacts (Debian's
// SQLite has no STAT4 statistics that would let the planner make this choice itself).
constexpr double kListPlanCrossover = 0.25;

// The exact-value filters in their order: the start of the condition and the query's value.
using TextFilter = std::pair<std::string_view, std::optional<std::string> records::ContactQuery::*>;
constexpr TextFilter kTextFilters[] = {
    {"c.country = ?", &records::ContactQuery::country},
    {"c.company = ?", &records::ContactQuery::company},
    {"c.language = ?", &records::ContactQuery::language},
    {"c.consent = ?", &records::ContactQuery::consent},
    {"c.lead_source = ?", &records::ContactQuery::lead_source},
    {"c.product = ?", &records::ContactQuery::product},
    {"c.purpose = ?", &records::ContactQuery::purpose},
    {"c.verification_status = ?", &records::ContactQuery::verification_status},
    {"c.status = ?", &records::ContactQuery::status},
};

using Parameter = std::variant<std::int64_t, std::string>;

// The WHERE conditions and their parameters; each placeholder is numbered by the parameter it stands for.
struct Filter {
    std::string from = "contacts c";
    std::vector<std::string> conditions;
    std::vector<Parameter> parameters;

    std::string add(Parameter value) {
        parameters.push_back(std::move(value));
        return std::to_string(parameters.size());
    }
};

// The search keeps LIKE's own wildcards, with no escape character: "%" and "_" typed in it match any text and any
// one character, so a search of "%" lists every contact.
std::string contains_pattern(const std::string& search) {
    return "%" + text::to_unicode_lower(text::trim_white_space(search)) + "%";
}

// The pattern's trigrams: every three characters in a row that are no wildcard. Only these narrow the rows through
// the search index; a pattern without any reads every row either way, so it keeps the scan.
std::vector<std::string> trigrams(std::string_view pattern) {
    std::vector<std::string> out;
    std::vector<std::string_view> run; // the characters since the last wildcard
    for (std::size_t i = 0; i < pattern.size();) {
        std::size_t length = 1;
        while (i + length < pattern.size() && (static_cast<unsigned char>(pattern[i + length]) & 0xC0) == 0x80)
            ++length;
        const std::string_view character = pattern.substr(i, length);
        i += length;
        if (character == "%" || character == "_") {
            run.clear();
            continue;
        }
        run.push_back(character);
        if (run.size() >= 3) {
            const std::string trigram =
                std::string(run[run.size() - 3]) + std::string(run[run.size() - 2]) + std::string(run.back());
            if (std::find(out.begin(), out.end(), trigram) == out.end()) out.push_back(trigram);
        }
    }
    return out;
}

// The contacts holding a trigram, as the index counts them; none when the index has no such term.
std::int64_t holders(storage::Statement& vocabulary, const std::string& trigram) {
    vocabulary.reset();
    vocabulary.bind(1, trigram);
    return vocabulary.step() ? vocabulary.column<std::int64_t>(0) : 0;
}

// An index query for the rows holding both of the two rarest trigrams (a row matching the pattern holds all of
// them), with each trigram quoted as the index's query syntax wants.
std::string rarest_trigrams_query(storage::Connection& db, std::vector<std::string> grams) {
    auto vocabulary = storage::prepare_list(db, "SELECT doc FROM contact_search_vocab WHERE term = ?1", kListFailures);
    std::vector<std::pair<std::int64_t, std::string>> counted;
    for (auto& gram : grams)
        counted.emplace_back(holders(vocabulary, gram), std::move(gram));
    std::sort(counted.begin(), counted.end());
    std::string query;
    for (std::size_t i = 0; i < counted.size() && i < 2; ++i) {
        if (!query.empty()) query += ' ';
        query += '"';
        for (const char c : counted[i].second)
            query.append(c == '"' ? 2 : 1, c);
        query += '"';
    }
    return query;
}

// Whether the rows the index gives are fewer than a scan newest-first would visit before finding `walked` matches.
// Both costs meet near candidates^2 = k x walked x contacts, as for a list's members; the count stops there.
bool index_narrows(storage::Connection& db, const std::string& match, std::int64_t walked) {
    auto size = storage::prepare_list(db, "SELECT COALESCE(MAX(id), 0) FROM contacts", kListFailures);
    auto probe = storage::prepare_list(
        db, "SELECT COUNT(*) FROM (SELECT rowid FROM contact_search WHERE contact_search MATCH ?1 LIMIT ?2)",
        kListFailures);
    size.step();
    const double contacts = static_cast<double>(size.column<std::int64_t>(0));
    const auto threshold =
        static_cast<std::int64_t>(std::ceil(std::sqrt(kListPlanCrossover * static_cast<double>(walked) * contacts)));
    probe.bind_all(match, threshold);
    probe.step();
    return probe.column<std::int64_t>(0) < threshold;
}

bool reads_list_members(storage::Connection& db, std::int64_t list_id, std::int64_t walked) {
    // Counting stops at the threshold, so a large list costs no more to plan than a small one.
    auto probe = storage::prepare_list(
        db, "SELECT COUNT(*) FROM (SELECT 1 FROM list_contacts WHERE list_id = ?1 LIMIT ?2)", kListFailures);
    // The table's size as its highest row id: one index seek, where a count of live contacts would cost as much as
    // the query it is meant to plan.
    auto size = storage::prepare_list(db, "SELECT COALESCE(MAX(id), 0) FROM contacts", kListFailures);
    try {
        size.step();
        const double contacts = static_cast<double>(size.column<std::int64_t>(0));
        const auto threshold = static_cast<std::int64_t>(
            std::ceil(std::sqrt(kListPlanCrossover * static_cast<double>(walked) * contacts)));
        probe.bind_all(list_id, threshold);
        probe.step();
        return probe.column<std::int64_t>(0) < threshold;
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to read contacts: ", e.what());
    }
}

Filter build_filter(storage::Connection& db, const records::ContactQuery& query, std::int64_t walked) {
    Filter f;
    f.conditions.emplace_back(kLiveStatus);
    f.conditions.emplace_back(query.archived.value_or(false) ? "c.archived_at IS NOT NULL" : "c.archived_at IS NULL");
    if (query.list_id) {
        const bool small = reads_list_members(db, *query.list_id, walked);
        const std::string n = f.add(*query.list_id);
        f.conditions.push_back(small ? "c.id IN (SELECT lc.contact_id FROM list_contacts lc WHERE lc.list_id = ?" + n +
                                           ")"
                                     : "EXISTS (SELECT 1 FROM list_contacts lc WHERE lc.contact_id = c.id AND "
                                       "lc.list_id = ?" +
                                           n + ")");
    }
    if (query.search && !text::is_blank(*query.search)) {
        std::string pattern = contains_pattern(*query.search);
        if (auto grams = trigrams(pattern); !grams.empty()) {
            bool narrows = false;
            std::string match;
            try {
                match = rarest_trigrams_query(db, std::move(grams));
                narrows = index_narrows(db, match, walked);
            } catch (const storage::SqliteError& e) {
                throw storage_failure("Unable to read contacts: ", e.what());
            }
            // The index gives a superset of the matching rows, read first; the condition below still decides each
            // one, so the answer is the scan's to the row.
            if (narrows) {
                f.from = "contact_search CROSS JOIN contacts c ON c.id = contact_search.rowid";
                f.conditions.push_back("contact_search MATCH ?" + f.add(std::move(match)));
            }
        }
        const std::string n = f.add(std::move(pattern));
        const std::string like = " LIKE ?" + n;
        f.conditions.push_back("(lower(c.email)" + like + " OR lower(c.first_name)" + like + " OR lower(c.last_name)" +
                               like + " OR lower(c.display_name)" + like + ")");
    }
    for (const auto& [condition, member] : kTextFilters) {
        const auto& value = query.*member;
        if (value && !text::is_blank(*value)) f.conditions.push_back(std::string(condition) + f.add(*value));
    }
    return f;
}

} // namespace

const std::string_view kContactColumns =
    "c.id, c.email, c.first_name, c.last_name, c.display_name, c.display_name_custom, c.phone, c.address, "
    "c.postcode, c.country, c.country_code, c.company, c.job_title, c.birthday, c.language, c.language_code, "
    "c.currency, c.tax_number, c.lead_source, c.consent, c.notes, c.product, c.custom_fields, c.purpose, "
    "c.verification_status, c.verification_detail, c.consent_source, c.consent_at, c.status, c.created_at";

records::Contact map_contact_row(const storage::Row& row) {
    auto c = records::Contact::record_spec().read_row(row);
    // A damaged custom-values text reads as null for this contact; the rest of the page is still answered.
    c.custom_fields = records::custom_fields_from_stored(row.get<std::string>("custom_fields"));
    return c;
}

std::vector<records::Contact> list_contacts(const core::AppState& state, const records::ContactQuery& query) {
    auto db = storage::open_database(state.database_path);
    const std::int64_t limit = query.limit ? std::clamp<std::int64_t>(*query.limit, 1, kMaxLimit) : kDefaultLimit;
    const std::int64_t offset = std::max<std::int64_t>(query.offset.value_or(0), 0);
    Filter f = build_filter(db, query, limit + std::min(offset, kMaxPlannedOffset));
    const std::string limit_n = f.add(limit);
    const std::string offset_n = f.add(offset);
    // The id breaks ties of one second (an import writes thousands), so that pages never overlap or skip; the
    // status index ends in the row id, so this order is still read from it.
    const std::string where = "FROM " + f.from + " WHERE " + text::join(f.conditions, " AND ");
    std::string page = " ORDER BY c.created_at DESC, c.id DESC";
    page.append(" LIMIT ?").append(limit_n).append(" OFFSET ?").append(offset_n);
    std::string sql = "SELECT ";
    sql.append(kContactColumns).append(" ");
    if (offset > 0) {
        // A deep page skips its offset over ids alone, read from the index, and reads whole rows for the page only.
        sql.append("FROM (SELECT c.id ").append(where).append(page);
        sql.append(") p JOIN contacts c ON c.id = p.id ORDER BY c.created_at DESC, c.id DESC");
    } else {
        sql.append(where).append(page);
    }
    auto statement = storage::prepare_list(db, sql, kListFailures);
    try {
        int index = 0;
        for (const auto& parameter : f.parameters)
            std::visit([&](const auto& value) { statement.bind(++index, value); }, parameter);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to read contacts: ", e.what());
    }
    return storage::read_rows(statement, kListFailures, map_contact_row);
}

std::int64_t count_contacts(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    try {
        // Kept in step with every contact change (storage/contact_summaries.h).
        auto query = db.prepare("SELECT live_contacts FROM contact_counts WHERE id = 1");
        if (!query.step()) throw storage::SqliteError(1, "the contact counts are missing");
        return query.column<std::int64_t>(0);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to count contacts: ", e.what());
    }
}

records::Contact read_contact(const core::AppState& state, std::int64_t contact_id) {
    auto db = storage::open_database(state.database_path);
    try {
        auto query = db.prepare("SELECT " + std::string(kContactColumns) + " FROM contacts c WHERE c.id = ?1");
        query.bind(1, contact_id);
        const storage::Row row(query);
        if (!query.step()) throw storage_failure("Unable to read the contact: ", storage::kNoRow);
        return map_contact_row(row);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to read the contact: ", e.what());
    }
}

std::optional<records::Contact> find_live_contact_by_address(storage::Connection& db, std::string_view address) {
    // Compared as idx_contacts_email_normalized stores it, so the lookup is one index search, not a scan.
    auto query =
        db.prepare("SELECT " + std::string(kContactColumns) +
                   " FROM contacts c WHERE lower(trim(c.email)) = lower(trim(?1)) AND c.status <> 'deleted' AND "
                   "c.archived_at IS NULL ORDER BY c.updated_at DESC LIMIT 1");
    query.bind(1, address);
    const storage::Row row(query);
    if (!query.step()) return std::nullopt;
    return map_contact_row(row);
}

} // namespace quill::contacts
