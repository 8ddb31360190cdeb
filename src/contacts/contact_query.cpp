#include "contacts/contact_query.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "commands/arg_reader.h"
#include "contacts/page_start.h"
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
    // Whether the rows are read by the ids the search index gave, each page sorted from all of them.
    bool from_candidates = false;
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

// A trigram's holders are counted up to this many; beyond it they are estimated from how far into the ids its first
// holders reach. Counting all of a common trigram's holders ("com", "exa") would read millions of index entries.
constexpr std::int64_t kCountedHolders = 1024;
// Reading a candidate row and testing the search on it costs about as much as stepping over this many index entries;
// a trigram joins the index query only while the candidates it removes save more than its entries cost.
constexpr double kRowCostInEntries = 100;
// The rarest trigrams tried for the index query; the commoner ones of a long pattern narrow too little to pay.
constexpr std::size_t kTriedTrigrams = 8;
// The newest candidates tested to learn what share of them the search really matches.
constexpr std::int64_t kSampledCandidates = 32;
// The most candidates ever read from the index (their ids are held as text for the page's query); more would cost
// more memory and time than a scan does even for a deep page.
constexpr std::int64_t kMaxCandidates = 1 << 18;

// The search's own condition on a contact row, the pattern being parameter n.
std::string search_condition(const std::string& n) {
    const std::string like = " LIKE ?" + n;
    return "(lower(c.email)" + like + " OR lower(c.first_name)" + like + " OR lower(c.last_name)" + like +
           " OR lower(c.display_name)" + like + ")";
}

// An index query for the rows holding every one of these trigrams, each quoted as the index's syntax wants.
std::string all_of(const std::vector<std::string>& grams) {
    std::string query;
    for (const auto& gram : grams) {
        if (!query.empty()) query += ' ';
        query += '"';
        for (const char c : gram)
            query.append(c == '"' ? 2 : 1, c);
        query += '"';
    }
    return query;
}

struct TrigramEstimate {
    double holders = 0;       // among all contacts
    std::int64_t counted = 0; // among the ids up to `reach`
    std::int64_t reach = 0;
    std::string gram;
};

TrigramEstimate estimate(storage::Statement& first_holders, std::string gram, std::int64_t newest) {
    first_holders.reset();
    first_holders.bind_all(all_of({gram}), kCountedHolders);
    first_holders.step();
    TrigramEstimate e{0, first_holders.column<std::int64_t>(0), first_holders.column<std::int64_t>(1), std::move(gram)};
    if (e.counted < kCountedHolders) {
        e.holders = static_cast<double>(e.counted);
        e.reach = newest;
    } else {
        e.holders = static_cast<double>(e.counted) * static_cast<double>(newest) / static_cast<double>(e.reach);
    }
    return e;
}

// The index query whose candidates cost least to read and test: it starts from the rarest trigram and adds the next
// rarest ones while each removes more candidates than its own entries cost, judged on the ids the rarest one's
// counted holders reach. A row matching the pattern holds every trigram, so any choice gives a superset of the
// matches.
std::string cheapest_trigrams_query(storage::Connection& db, std::vector<std::string> grams, std::int64_t newest) {
    auto first_holders = storage::prepare_list(
        db,
        "SELECT COUNT(*), COALESCE(MAX(rowid), 0) FROM (SELECT rowid FROM contact_search WHERE contact_search MATCH "
        "?1 LIMIT ?2)",
        kListFailures);
    auto holders_within = storage::prepare_list(
        db, "SELECT COUNT(*) FROM contact_search WHERE contact_search MATCH ?1 AND rowid <= ?2", kListFailures);
    std::vector<TrigramEstimate> estimates;
    for (auto& gram : grams)
        estimates.push_back(estimate(first_holders, std::move(gram), newest));
    std::stable_sort(estimates.begin(), estimates.end(),
                     [](const auto& a, const auto& b) { return a.holders < b.holders; });
    const TrigramEstimate& rarest = estimates.front();
    const double scale = static_cast<double>(newest) / static_cast<double>(std::max<std::int64_t>(rarest.reach, 1));
    std::vector<std::string> chosen{rarest.gram};
    std::int64_t held = rarest.counted;
    for (std::size_t i = 1; i < estimates.size() && i < kTriedTrigrams; ++i) {
        const TrigramEstimate& next = estimates[i];
        // Even removing every candidate would not pay for this one's entries, nor for any commoner one's.
        if (static_cast<double>(held) * scale * kRowCostInEntries <= next.holders) break;
        chosen.push_back(next.gram);
        holders_within.reset();
        holders_within.bind_all(all_of(chosen), rarest.reach);
        holders_within.step();
        const std::int64_t narrowed = holders_within.column<std::int64_t>(0);
        if (static_cast<double>(held - narrowed) * scale * kRowCostInEntries > next.holders)
            held = narrowed;
        else
            chosen.pop_back();
    }
    return all_of(chosen);
}

// The share of the candidates that the search matches, from the newest ones (those a scan would meet first); on the
// high side when none of the sample matches, as the sample is small.
double matched_share(storage::Connection& db, const std::string& match, const std::string& pattern, bool archived) {
    auto sample = storage::prepare_list(
        db,
        std::string("SELECT COUNT(*), COALESCE(SUM(c.status <> 'deleted' AND c.archived_at IS ") +
            (archived ? "NOT NULL" : "NULL") + " AND " + search_condition("3") +
            "), 0) FROM (SELECT rowid AS id FROM contact_search WHERE contact_search MATCH ?1 ORDER BY rowid DESC "
            "LIMIT ?2) AS candidate JOIN contacts c ON c.id = candidate.id",
        kListFailures);
    sample.bind_all(match, kSampledCandidates, pattern);
    sample.step();
    const auto sampled = static_cast<double>(sample.column<std::int64_t>(0));
    const auto matched = static_cast<double>(sample.column<std::int64_t>(1));
    return (matched + 1) / (sampled + 1);
}

// The ids the index query gives, as a JSON array, when reading and testing them costs less than a scan
// newest-first that visits about walked x contacts / matches rows; none otherwise. With matches near share x
// candidates the two meet at candidates^2 x share = k x walked x contacts, as for a list's members; reading
// stops there. A scan over candidates that seldom match (most of them deleted, or holding the trigrams apart)
// would read nearly every contact, so these keep the index up to a larger count.
std::optional<std::string> index_candidates(storage::Connection& db, const std::string& match,
                                            const std::string& pattern, bool archived, std::int64_t walked,
                                            std::int64_t newest) {
    const double share = matched_share(db, match, pattern, archived);
    const auto threshold = std::min(
        kMaxCandidates, static_cast<std::int64_t>(std::ceil(std::sqrt(kListPlanCrossover * static_cast<double>(walked) *
                                                                      static_cast<double>(newest) / share))));
    auto candidates = storage::prepare_list(
        db, "SELECT rowid FROM contact_search WHERE contact_search MATCH ?1 LIMIT ?2", kListFailures);
    candidates.bind_all(match, threshold);
    std::string ids = "[";
    std::int64_t count = 0;
    while (candidates.step()) {
        if (++count >= threshold) return std::nullopt;
        if (count > 1) ids += ',';
        ids += std::to_string(candidates.column<std::int64_t>(0));
    }
    return ids + "]";
}

// The contacts' highest id, standing for their number: one index seek, where a count of live contacts would cost as
// much as the query it is meant to plan.
std::int64_t newest_contact_id(storage::Connection& db) {
    auto size = storage::prepare_list(db, "SELECT COALESCE(MAX(id), 0) FROM contacts", kListFailures);
    size.step();
    return size.column<std::int64_t>(0);
}

bool reads_list_members(storage::Connection& db, std::int64_t list_id, std::int64_t walked) {
    // Counting stops at the threshold, so a large list costs no more to plan than a small one.
    auto probe = storage::prepare_list(
        db, "SELECT COUNT(*) FROM (SELECT 1 FROM list_contacts WHERE list_id = ?1 LIMIT ?2)", kListFailures);
    try {
        const auto contacts = static_cast<double>(newest_contact_id(db));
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
            std::optional<std::string> ids;
            try {
                const std::int64_t newest = newest_contact_id(db);
                ids = index_candidates(db, cheapest_trigrams_query(db, std::move(grams), newest), pattern,
                                       query.archived.value_or(false), walked, newest);
            } catch (const storage::SqliteError& e) {
                throw storage_failure("Unable to read contacts: ", e.what());
            }
            // The index gives a superset of the matching rows, read first by id (CROSS JOIN keeps that order of
            // reading, where another filter could lead SQLite to walk an index of every contact instead); the
            // condition below still decides each one, so the answer is the scan's to the row.
            if (ids) {
                f.from = "json_each(?" + f.add(std::move(*ids)) +
                         ") AS candidate CROSS JOIN contacts c ON c.id = candidate.value";
                f.from_candidates = true;
            }
        }
        f.conditions.push_back(search_condition(f.add(std::move(pattern))));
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
    // One snapshot for the plan and the page, so that the candidates the search index gave are those of the rows
    // read. It only reads: ending it by rollback when it goes out of scope changes nothing.
    std::optional<storage::Transaction> snapshot;
    try {
        snapshot.emplace(db, storage::Transaction::Mode::deferred);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to read contacts: ", e.what());
    }
    // A deep page of a view whose positions are kept starts below the runs it skips, so that only the contacts
    // left inside one run are stepped over.
    std::optional<PageStart> start;
    if (const auto view = kept_view(query); view && offset > 0) {
        try {
            start = find_page_start(db, *view, offset);
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to read contacts: ", e.what());
        }
    }
    const std::int64_t skip = start ? offset - start->skipped : offset;
    Filter f = build_filter(db, query, limit + std::min(skip, kMaxPlannedOffset));
    if (start && start->before_created_at) {
        const std::string created_n = f.add(*start->before_created_at);
        f.conditions.push_back("(c.created_at, c.id) < (?" + created_n + ", ?" + f.add(start->before_id) + ")");
    }
    const std::string limit_n = f.add(limit);
    const std::string offset_n = f.add(skip);
    // The id breaks ties of one second (an import writes thousands), so that pages never overlap or skip; the
    // status index ends in the row id, so this order is still read from it.
    const std::string where = "FROM " + f.from + " WHERE " + text::join(f.conditions, " AND ");
    std::string page = " ORDER BY c.created_at DESC, c.id DESC";
    page.append(" LIMIT ?").append(limit_n).append(" OFFSET ?").append(offset_n);
    std::string sql = "SELECT ";
    sql.append(kContactColumns).append(" ");
    if (skip > 0 || f.from_candidates) {
        // A deep page skips its offset over ids alone, read from the index, and reads whole rows for the page only;
        // so does a page sorted from the search's candidates, which would otherwise sort every matching whole row.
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
