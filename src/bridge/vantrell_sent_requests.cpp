/*
 * Looks up and stores the responses of finished sends, so that a repeated request can be answered
 * from the database. Both directions key a row by request id and hex digest and share the same hex
 * form. Lookup reports database errors to its caller, while storing swallows them.
 */
#include "bridge/vantrell_sent_requests.h"

#include <nlohmann/json.hpp>

#include "bridge/vantrell_response.h"
#include "commands/arg_reader.h"
#include "commands/errors.h"
#include "commands/json_parse.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::bridge {
namespace {

// Writes two lowercase digits per byte, high half first: 0xa7 becomes "a7". Changing the form
// would stop lookups from matching rows already stored.
std::string hex_of(const Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : digest) {
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0f];
    }
    return out;
}

} // namespace

std::optional<records::IntegrationResponse> find_sent_request(const std::filesystem::path& database_path,
                                                              const std::string& request_id, const Digest& digest) {
    storage::Connection db = storage::open_database(database_path);
    std::string stored;
    try {
        // The digest is part of the match, so a reused request id with different bytes is not
        // taken for the same request. The age limit is tested here as well, because old rows are
        // deleted only when a later send is stored.
        auto query = db.prepare("SELECT response_json FROM integration_requests WHERE request_id = ?1 AND "
                                "request_sha256 = ?2 AND created_at >= datetime('now', '-7 days')");
        query.bind_all(request_id, hex_of(digest));
        storage::Row row(query);
        if (!query.step()) return std::nullopt;
        stored = row.get<std::string>("response_json");
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(std::string("Unable to read the earlier Vantrell integration requests: ") + e.what());
    }
    try {
        return records::IntegrationResponse::record_spec().read(commands::parse_json(stored));
    } catch (const std::exception&) {
        return std::nullopt; // a record that no longer reads is no proof of an earlier send
    }
}

void remember_sent_request(const std::filesystem::path& database_path, const std::string& request_id,
                           const Digest& digest, const records::IntegrationResponse& response) noexcept {
    try {
        storage::Connection db = storage::open_database(database_path);
        storage::Transaction tx(db);
        db.exec("DELETE FROM integration_requests WHERE created_at < datetime('now', '-7 days')");
        // Replaces a row that collides on a unique key instead of failing. The creation time isn't
        // listed, so it comes from the table's default.
        db.prepare("INSERT OR REPLACE INTO integration_requests (request_id, request_sha256, response_json) VALUES "
                   "(?1, ?2, ?3)")
            .bind_all(request_id, hex_of(digest), vantrell_response_json(response))
            .run();
        tx.commit();
    } catch (const std::exception&) {
    }
}

} // namespace quill::bridge
