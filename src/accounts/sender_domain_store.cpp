// The commands over the sender_domains table.
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "accounts/sender_domains.h"
#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "storage/database.h"
#include "storage/row.h"
#include "storage/row_helpers.h"

namespace quill::accounts {

namespace {

using commands::UserError;

// The six columns that map_sender_domain_row reads by name.
constexpr const char* kSelectById =
    "SELECT id, domain, verification_token, status, checked_at, created_at FROM sender_domains WHERE id = ?1";
// For reading back after an insert that may have added nothing, when no new id exists.
constexpr const char* kSelectByDomain =
    "SELECT id, domain, verification_token, status, checked_at, created_at FROM sender_domains WHERE domain = ?1";
// Rows with the same created_at come in no fixed order.
constexpr const char* kSelectNewestFirst = "SELECT id, domain, verification_token, status, checked_at, created_at "
                                           "FROM sender_domains ORDER BY created_at DESC";
// For the domain example.com with the token 4b2f, dns_name becomes "_quillstone.example.com" and
// dns_value "quillstone-verification=4b2f". Changing either prefix would invalidate the records
// that users have already published.
records::SenderDomain map_sender_domain_row(const storage::Row& row) {
    auto domain = records::SenderDomain::record_spec().read_row(row);
    // The TXT record's name and value are derived from the domain and its token, never stored.
    domain.dns_name = "_quillstone." + domain.domain;
    domain.dns_value = "quillstone-verification=" + domain.verification_token;
    return domain;
}

// Only builds the error; the caller throws it. The cause is appended directly, so `action` must
// bring its own colon and space.
UserError failure(std::string_view action, std::string_view cause) {
    return UserError(std::string(action) + std::string(cause));
}

// Exactly one row is expected; `action` is the sentence's beginning ("Unable to read the sender domain: ").
template <class Key>
records::SenderDomain read_one(storage::Connection& db, const char* sql, const Key& key, std::string_view action) {
    try {
        auto query = db.prepare(sql);
        query.bind(1, key);
        const storage::Row row(query);
        // A missing row is reported like a database error, with the same beginning, so callers
        // need no separate test for an unknown id or domain.
        if (!query.step()) throw failure(action, storage::kNoRow);
        return map_sender_domain_row(row);
    } catch (const storage::SqliteError& e) {
        throw failure(action, e.what());
    }
}

records::SenderDomain read_by_id(storage::Connection& db, std::int64_t id, std::string_view action) {
    return read_one(db, kSelectById, id, action);
}

// The 32 lower-case hex digits of a random version-4 UUID from the system's secure random source.
std::string new_verification_token() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so each round continues at `filled`. A call
    // interrupted by a signal is simply repeated; other errors end the command, so no token is
    // made from partly filled bytes.
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw UserError(std::string("Unable to create a verification token: ") + std::strerror(errno));
        filled += static_cast<std::size_t>(got);
    }
    // Puts the version 4 in the upper half of byte 6 and the variant in the top two bits of byte
    // 8, keeping the other bits random: 0xab becomes 0x4b, and 0xff becomes 0xbf.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    constexpr std::string_view kHex = "0123456789abcdef";
    std::string token;
    for (const unsigned char b : bytes) {
        // Upper half first, so 0x4b is written "4b" and leading zeros are kept.
        token += kHex[b >> 4];
        token += kHex[b & 0x0f];
    }
    return token;
}

} // namespace

// Adding a domain twice is no error: the conflict leaves the existing row alone, the new token is
// dropped, and the caller gets the stored record with its first token. A TXT record already
// published for it therefore stays right.
records::SenderDomain add_sender_domain(const core::AppState& state, std::string_view typed) {
    const auto domain = normalize_sender_domain(typed);
    if (!domain) throw UserError("Enter a valid sending domain.");
    const std::string token = new_verification_token();
    // Opened outside the try block, so an error from opening is not given the "Unable to add"
    // beginning.
    auto db = storage::open_database(state.database_path);
    try {
        db.prepare("INSERT INTO sender_domains (domain, verification_token) VALUES (?1, ?2) "
                   "ON CONFLICT(domain) DO NOTHING")
            .bind_all(*domain, token)
            .run();
    } catch (const storage::SqliteError& e) {
        throw failure("Unable to add the sender domain: ", e.what());
    }
    return read_one(db, kSelectByDomain, *domain, "Unable to read the sender domain: ");
}

std::vector<records::SenderDomain> list_sender_domains(const core::AppState& state) {
    auto db = storage::open_database(state.database_path);
    // Optional so that preparing can have its own try block and message while the statement lives
    // on for the loop.
    std::optional<storage::Statement> query;
    try {
        query.emplace(db.prepare(kSelectNewestFirst));
    } catch (const storage::SqliteError& e) {
        throw failure("Unable to prepare sender domains: ", e.what());
    }
    std::vector<records::SenderDomain> domains;
    // One Row serves the whole loop and shows whichever row the statement currently stands on, so
    // each record is mapped before the next step.
    const storage::Row row(*query);
    bool started = false;
    try {
        while (query->step()) {
            // Set before mapping, so an error while mapping the first row already counts as a
            // failure on a single domain. Only a failing first step gets the plural message.
            started = true;
            domains.push_back(map_sender_domain_row(row));
        }
    } catch (const storage::SqliteError& e) {
        throw failure(started ? "Unable to read a sender domain: " : "Unable to read sender domains: ", e.what());
    }
    return domains;
}

// Reads the stored domain, looks up its TXT record, writes the outcome and returns the row as it
// then stands. Blocks for as long as the lookup takes.
records::SenderDomain check_sender_domain(const core::AppState& state, std::int64_t domain_id) {
    auto db = storage::open_database(state.database_path);
    const auto stored = read_by_id(db, domain_id, "Unable to read the sender domain: ");
    // The connection stays open across the lookup, but no transaction: the lookup may take seconds.
    const bool verified = txt_record_proves(stored.dns_name, stored.dns_value);
    try {
        // The status is written either way, so a domain verified earlier goes back to "pending"
        // when the proof is not found, and checked_at moves on each time.
        db.prepare("UPDATE sender_domains SET status = ?2, checked_at = CURRENT_TIMESTAMP WHERE id = ?1")
            .bind_all(domain_id, verified ? "verified" : "pending")
            .run();
    } catch (const storage::SqliteError& e) {
        throw failure("Unable to update domain verification: ", e.what());
    }
    // Read again to return the time that the database set. If the row was deleted during the
    // lookup, the update matches nothing without an SQL error, and this read reports the missing
    // row.
    return read_by_id(db, domain_id, "Unable to read the updated sender domain: ");
}

void delete_sender_domain(const core::AppState& state, std::int64_t domain_id) {
    auto db = storage::open_database(state.database_path);
    try {
        // An id without a row deletes nothing and is no SQL error, so deleting twice is harmless.
        db.prepare("DELETE FROM sender_domains WHERE id = ?1").bind(1, domain_id).run();
    } catch (const storage::SqliteError& e) {
        throw failure("Unable to delete the sending domain: ", e.what());
    }
}

} // namespace quill::accounts
