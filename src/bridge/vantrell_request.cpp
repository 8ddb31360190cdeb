/*
 * Takes one request file from disk to a finished response. The file is read under the folder and
 * ownership checks, parsed, and tested for its version; then an SMTP account is chosen and its
 * stored password looked up, and only after that do status and send part ways. Sends go through a
 * record of earlier answers, keyed with the request id and a digest of the raw file bytes. Faults
 * travel as exceptions and become responses at two points: before the request is parsed they carry
 * the id "unknown", afterwards the request's own id.
 */
#include "bridge/vantrell_request.h"

#include <mutex>

#include "bridge/bridge_crypto.h"
#include "bridge/confined_file.h"
#include "bridge/vantrell_folder.h"
#include "bridge/vantrell_send.h"
#include "bridge/vantrell_sent_requests.h"
#include "commands/errors.h"
#include "records/sibling_requests.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "storage/row.h"
#include "version.h"

namespace quill::bridge {
namespace {

using commands::UserError;
using records::IntegrationResponse;
using records::IntegrationSmtpAccount;

constexpr std::string_view kUnknown = "unknown";

// The steps before the request's own id is known; each failure is answered with the id "unknown".
struct RequestFileFault {
    std::string message;
};

// Returns the raw bytes unparsed, because they are needed twice: for the JSON reader and for the
// digest that recognises a repeated send.
std::string read_request_file(const std::filesystem::path& request_path, const std::filesystem::path& folder) {
    std::error_code error;
    const auto canonical = std::filesystem::canonical(request_path, error);
    if (error) throw RequestFileFault{"The Vantrell integration request could not be opened."};
    const std::string outside = "The Vantrell integration request is outside the approved temporary folder.";
    // The extension is taken from the resolved path, so a link named "a.json" that leads to
    // "a.txt" is refused.
    if (!lies_inside(canonical, folder) || canonical.extension() != ".json") throw RequestFileFault{outside};
    // One descriptor from here on: a file swapped or grown after the checks is never what is read.
    const auto file = ConfinedFile::open(canonical);
    if (!file) throw RequestFileFault{"The Vantrell integration request could not be opened."};
    const auto info = file->inspect();
    if (!info) throw RequestFileFault{"The Vantrell integration request could not be inspected."};
    const std::string too_large = "The Vantrell integration request is too large.";
    if (info->size > kMaxRequestBytes) throw RequestFileFault{too_large};
    const std::string unreadable = "The Vantrell integration request could not be read.";
    if (!info->regular) throw RequestFileFault{unreadable};
    // Narrowing the folder does not make a file that another user placed in it earlier the user's own.
    if (!info->users_own)
        throw RequestFileFault{"The Vantrell integration request is refused: it must be a file of this user that no "
                               "other user can change."};
    // Reading one byte past the limit reveals a file that grew after inspection: 262145 bytes are
    // refused, 262144 are accepted.
    auto bytes = file->read_at_most(kMaxRequestBytes + 1);
    if (!bytes) throw RequestFileFault{unreadable};
    if (bytes->size() > kMaxRequestBytes) throw RequestFileFault{too_large};
    // Repeats the folder test on the open descriptor once the bytes are in hand, in case the file
    // was moved during the read.
    if (!file->still_inside(folder)) throw RequestFileFault{outside};
    return std::move(*bytes);
}

// Lists only accounts that are both active and verified, the most recently tested first. An
// account without a test time is placed by its creation time, and equal times fall back to the
// lower id, so the order is stable. Preparing, stepping and reading a column each have their own
// try block, so the sentence tells which stage failed.
std::vector<IntegrationSmtpAccount> read_account_list(const std::filesystem::path& database_path) {
    storage::Connection db = storage::open_database(database_path);
    // Held in an optional so that the statement can be built inside the try block and still be
    // used after it.
    std::optional<storage::Statement> query;
    try {
        query.emplace(db.prepare("SELECT id, name, from_email FROM smtp_accounts WHERE is_active = 1 AND "
                                 "is_verified = 1 ORDER BY COALESCE(last_tested_at, created_at) DESC, id ASC"));
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to prepare the integration SMTP account list: ") + e.what());
    }
    std::vector<IntegrationSmtpAccount> accounts;
    // One Row serves the whole loop: it refers to the statement, and its values are those of the
    // row last stepped to.
    storage::Row row(*query);
    while (true) {
        try {
            if (!query->step()) break;
        } catch (const storage::SqliteError& e) {
            throw UserError(std::string("Unable to read integration SMTP accounts: ") + e.what());
        }
        try {
            accounts.push_back(
                {row.get<std::int64_t>("id"), row.get<std::string>("name"), row.get<std::string>("from_email")});
        } catch (const storage::SqliteError& e) {
            throw UserError(std::string("Unable to read an integration SMTP account: ") + e.what());
        }
    }
    return accounts;
}

// An empty result means that no usable account was found, which the caller answers as "not ready";
// a database error is thrown instead, so the two are not confused.
std::optional<records::SmtpAccount> read_chosen_account(const std::filesystem::path& database_path,
                                                        std::optional<std::int64_t> requested_id) {
    storage::Connection db = storage::open_database(database_path);
    try {
        return read_chosen_integration_account(db, requested_id);
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to read the active SMTP account: ") + e.what());
    }
}

// A send answered once is answered again from its record, so a request handed over twice never mails twice.
// Sends wait for each other here, so the same request arriving twice at once is still sent once.
IntegrationResponse send_once(const std::filesystem::path& database_path, const std::string& request_bytes,
                              const records::IntegrationRequest& request, const records::SmtpAccount& account,
                              std::vector<IntegrationSmtpAccount> accounts, mail::Transport& transport) {
    // One mutex for all calls in the process, held from the lookup until the answer is recorded.
    // If it were released in between, two copies of a request could both find no record and both
    // be mailed.
    static std::mutex sends;
    std::lock_guard one_at_a_time(sends);
    // Taken over the file's exact bytes, so the same request written with different spacing has a
    // different digest.
    const Digest digest = sha256(request_bytes);
    if (auto earlier = find_sent_request(database_path, request.request_id, digest)) return std::move(*earlier);
    IntegrationResponse response =
        send_vantrell_messages(database_path, account, request, std::move(accounts), transport);
    // Reached only when the send returns; if it throws, no answer is recorded here.
    remember_sent_request(database_path, request.request_id, digest, response);
    return response;
}

// Runs the readiness checks in the same order for status and send, so a send meets the same
// obstacles that a status request would have reported. The account list is read first because
// every response built here includes it.
IntegrationResponse answer(const std::filesystem::path& database_path, const std::string& bytes,
                           const records::IntegrationRequest& request, mail::Transport& transport) {
    std::vector<IntegrationSmtpAccount> accounts = read_account_list(database_path);
    const auto account = read_chosen_account(database_path, request.smtp_account_id);
    if (!account) {
        // The wording depends on whether the request named an account: a named one is no longer
        // usable, otherwise there is none to use. No id is reported as selected in either case.
        return vantrell_unready_response(
            request.request_id,
            request.smtp_account_id ? "The SMTP account selected in Vantrell is no longer active and verified. Choose "
                                      "another account in Vantrell Settings."
                                    : "Add and verify an active SMTP account in Quillstone.",
            std::move(accounts), std::nullopt);
    }
    try {
        (void)secrets::read_smtp_password(account->id); // only whether one is stored
    } catch (const UserError& e) {
        // Here an account was found and only its password is lacking, so its id is still reported
        // as selected.
        return vantrell_unready_response(request.request_id, e.sentence(), std::move(accounts), account->id);
    }
    if (request.action == records::IntegrationAction::status)
        return vantrell_status_response(request.request_id, *account, std::move(accounts));
    // Any action other than status ends up here and is treated as a send.
    return send_once(database_path, bytes, request, *account, std::move(accounts), transport);
}

// Fills in what all responses share. The ok and ready flags are left at their initial values, so
// each kind of response has to raise its own.
IntegrationResponse base_response(std::string request_id, std::string message) {
    IntegrationResponse r;
    r.version = 2;
    r.request_id = std::move(request_id);
    r.app_version = std::string(kAppVersion);
    r.message = std::move(message);
    return r;
}

} // namespace

IntegrationResponse vantrell_failure_response(std::string request_id, std::string message) {
    return base_response(std::move(request_id), std::move(message));
}

// Sets ok but not ready: the request itself was understood and answered, yet mail cannot be sent
// until the user has dealt with the message.
IntegrationResponse vantrell_unready_response(std::string request_id, std::string message,
                                              std::vector<IntegrationSmtpAccount> accounts,
                                              std::optional<std::int64_t> selected_account_id) {
    IntegrationResponse r = base_response(std::move(request_id), std::move(message));
    r.ok = true;
    r.smtp_accounts = std::move(accounts);
    r.selected_smtp_account_id = selected_account_id;
    return r;
}

IntegrationResponse vantrell_status_response(std::string request_id, const records::SmtpAccount& account,
                                             std::vector<IntegrationSmtpAccount> accounts) {
    IntegrationResponse r = base_response(std::move(request_id), "Quillstone is ready to send Vantrell documents.");
    r.ok = true;
    r.ready = true;
    r.smtp_accounts = std::move(accounts);
    r.selected_smtp_account_id = account.id;
    r.smtp_account_name = account.name;
    r.smtp_from_email = account.from_email;
    return r;
}

// The first try block covers everything up to a parsed request, the second everything after it,
// which is what decides the id in a failure response. Each call prepares the folder again before
// the file is read, so a folder that fails its checks stops the request before the file is opened.
IntegrationResponse handle_vantrell_request(const std::filesystem::path& database_path,
                                            const std::filesystem::path& request_path, mail::Transport& transport) {
    // Declared outside the try block because the raw bytes are still needed for the digest when
    // the request is sent.
    std::string bytes;
    std::optional<records::IntegrationRequest> request;
    try {
        bytes = read_request_file(request_path, prepare_vantrell_folder());
        request = records::read_integration_request(bytes);
    } catch (const RequestFileFault& fault) {
        return vantrell_failure_response(std::string(kUnknown), fault.message);
    } catch (const UserError& e) {
        return vantrell_failure_response(std::string(kUnknown), e.sentence());
    }
    if (!request)
        return vantrell_failure_response(std::string(kUnknown), "The Vantrell integration request is not valid JSON.");
    // Checked after parsing, so the refusal can carry the request's own id, and before any account
    // or password is read.
    if (request->version != 2)
        return vantrell_failure_response(request->request_id, "This Vantrell integration request version is not "
                                                              "supported. Update both applications.");
    try {
        return answer(database_path, bytes, *request, transport);
    } catch (const UserError& e) {
        return vantrell_failure_response(request->request_id, e.sentence());
    }
}

} // namespace quill::bridge
