/*
 * Answers one bridge request at a time: handle_bridge_request takes the Bridge lock, serve runs
 * the common checks and picks the action, and any failure becomes a code in the reply.
 * "capabilities" proves that this side holds the secret, "connect" exchanges a client proof for a
 * grant and its token, and the remaining actions need that token. The rate window and the replay
 * sets in Bridge are shared by all requests and rely on that lock. Grants live in the database,
 * while their tokens lie in the secret store under the grant id.
 */
#include "bridge/bridge_protocol.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

#include <nlohmann/json.hpp>

#include "bridge/bootstrap.h"
#include "bridge/bridge.h"
#include "bridge/bridge_error.h"
#include "bridge/bridge_storage.h"
#include "commands/json_parse.h"
#include "commands/json_writer.h"
#include "mail/base64.h"
#include "storage/sqlite.h"

namespace quill::bridge {
namespace {

using nlohmann::json;

constexpr std::uint32_t kVersion2 = 2;
constexpr std::uint64_t kWindowRequests = 60;
constexpr std::chrono::seconds kWindowLength{60};
constexpr std::size_t kProofLength = 44;
constexpr std::size_t kTokenSecretLength = 64;
constexpr std::string_view kScopeAccountsRead = "accounts.read";

// Client and server must build the same bytes: after the fixed prefix come label, request id,
// client id and instance id, parted by slashes. The label keeps the two directions apart; without
// it the proof handed out by "capabilities" would also serve as the client proof for "connect"
// with the same ids.
std::string proof_message(std::string_view label, std::string_view request_id, std::string_view client_instance_id,
                          std::string_view instance_id) {
    std::string message = "harnwick.email-bridge.v2/";
    message.append(label).append("/").append(request_id).append("/").append(client_instance_id).append("/");
    message.append(instance_id);
    return message;
}

std::string answer_text(const json& answer) {
    std::string out;
    commands::JsonWriter w(out);
    w.document(answer); // objects at every depth with sorted keys
    return out;
}

// Steps 2 and 3 of every request: a fixed window of 60 seconds admits 60 requests, refused ones included.
void count_in_window(Bridge& bridge) {
    RequestWindow& window = bridge.request_window;
    const auto now = bridge.clock();
    // The cast drops fractions, so at 59.9 seconds the window still runs. A new one begins at the
    // request that finds the old one over, and the ids seen so far are forgotten with it.
    if (std::chrono::duration_cast<std::chrono::seconds>(now - window.window_started_at) >= kWindowLength) {
        window.window_started_at = now;
        window.window_request_count = 0;
        window.seen_request_ids.clear();
    }
    // Counting comes before the test, so the 60th request passes and the 61st fails, as do later
    // ones until the window is over.
    if (++window.window_request_count > kWindowRequests) fail(kLimit);
}

// A proven "connect" is answered once for as long as its secret lives.
void remember_proven_connect(RequestWindow& window, const Bootstrap& bootstrap, const std::string& request_id) {
    ProvenConnects& proven = window.proven_connects;
    const Digest digest = sha256(bootstrap.secret);
    // Ids proven under an earlier secret can be dropped, because their proofs no longer verify
    // under the new one.
    if (!same_digest(digest, proven.secret_digest)) {
        proven.secret_digest = digest;
        proven.request_ids.clear();
    }
    // Tested before the capacity, so a repeated id is still reported as a replay when the set is
    // full.
    if (proven.request_ids.contains(request_id)) fail(kReplay);
    // Only a holder of the secret can fill the set; past its size it is refused rather than forgetting ids.
    if (proven.request_ids.size() >= ProvenConnects::kCapacity) fail(kLimit);
    proven.request_ids.insert(request_id);
}

// Needs neither client proof nor token. The proof covers the request id of the caller, so an
// answer cannot be reused for another request.
json capabilities(Bridge& bridge, const Envelope& envelope, const std::string& instance_id) {
    const Bootstrap bootstrap = load_bridge_bootstrap(bridge);
    return json{{"app", "quillstone"},
                {"capabilities", json::array({kScopeAccountsRead})},
                {"instanceId", instance_id},
                {"proof",
                 compute_server_proof(bootstrap.secret, envelope.request_id, envelope.client_instance_id, instance_id)},
                {"requestId", envelope.request_id},
                {"version", kVersion2}};
}

json grant_answer(const std::string& grant_id, const std::string& instance_id, const std::string& token) {
    return json{{"grantId", grant_id},
                {"instanceId", instance_id},
                {"scope", kScopeAccountsRead},
                {"token", token},
                {"version", kVersion2}};
}

// The proof is checked before the id is remembered, so unproven requests take no room in the set.
// From then on the id is used up: if a later step fails, the client must connect again with a new
// request id.
json connect(Bridge& bridge, const Envelope& envelope, const std::string& instance_id) {
    const Bootstrap bootstrap = load_bridge_bootstrap(bridge);
    if (!verify_client_proof(bootstrap.secret, envelope.proof.value_or(""), envelope.request_id,
                             envelope.client_instance_id, instance_id))
        fail(kAuthorization);
    remember_proven_connect(bridge.request_window, bootstrap, envelope.request_id);
    const std::vector<std::string> shared = read_selected_bridge_accounts(bridge.database_path);
    storage::Connection db = open_bridge_database(bridge.database_path);
    // A client with an active grant gets that grant and its stored token again instead of a second
    // one.
    if (const auto existing = find_active_bridge_grant(db, envelope.client_instance_id)) {
        return grant_answer(*existing, instance_id, bridge.secret_store->load_secret(*existing));
    }
    const std::string grant_id = new_uuid();
    const std::string token = new_secret();
    // Saved before the row is inserted, so a grant does not appear in the database before its
    // token exists. When the insert fails with a BridgeError, the token is deleted again.
    bridge.secret_store->save_secret(grant_id, token);
    try {
        insert_bridge_grant(db, grant_id, envelope.client_instance_id, json(shared).dump());
    } catch (const BridgeError&) {
        bridge.secret_store->delete_secret(grant_id); // its own code when it fails too
        throw;
    }
    return grant_answer(grant_id, instance_id, token);
}

struct BearerToken {
    std::string grant_id;
    std::string secret;
};

// The bearer has the form grant id, colon, secret. The first colon divides them, as a UUID
// contains none, and every malformed bearer gets the same code as a missing one.
BearerToken split_bearer(const std::optional<std::string>& bearer) {
    if (!bearer) fail(kAuthorization);
    const auto colon = bearer->find(':');
    if (colon == std::string::npos) fail(kAuthorization);
    BearerToken token{bearer->substr(0, colon), bearer->substr(colon + 1)};
    // The form is checked before the id is used to look up a row or a stored secret.
    if (!is_uuid_text(token.grant_id) || token.secret.size() != kTokenSecretLength) fail(kAuthorization);
    return token;
}

// The text comes from the bridge's own database, so a malformed one is reported as "quil.storage"
// and not as a fault of the request.
std::vector<std::string> granted_ids(const std::string& account_ids_json) {
    try {
        const json ids = commands::parse_json(account_ids_json);
        if (!ids.is_array()) fail(kStorage);
        std::vector<std::string> out;
        for (const auto& id : ids) {
            if (!id.is_string()) fail(kStorage);
            out.push_back(id.get<std::string>());
        }
        return out;
    } catch (const commands::JsonParseError&) {
        fail(kStorage);
    }
}

bool contains(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

json accounts(Bridge& bridge, const BridgeGrant& grant, const std::string& instance_id) {
    const std::vector<std::string> granted = granted_ids(grant.account_ids_json);
    const std::vector<std::string> shared = read_selected_bridge_accounts(bridge.database_path);
    json listed = json::array();
    for (const BridgeAccount& account : list_bridge_accounts(bridge.database_path)) {
        // An account must be in the grant and in the present selection: with "a" and "b" granted
        // and "b" and "c" shared, only "b" is listed. Removing an account from the selection
        // therefore hides it at once.
        if (!contains(granted, account.id) || !contains(shared, account.id)) continue;
        listed.push_back(json{{"active", account.active},
                              {"email", account.email},
                              {"id", account.id},
                              {"incoming", account.incoming},
                              {"name", account.name},
                              {"verified", account.verified}});
    }
    return json{{"accounts", std::move(listed)}, {"instanceId", instance_id}, {"version", kVersion2}};
}

json token_action(Bridge& bridge, const Envelope& envelope, const std::optional<std::string>& bearer,
                  const std::string& instance_id) {
    const BearerToken token = split_bearer(bearer);
    storage::Connection db = open_bridge_database(bridge.database_path);
    const std::optional<BridgeGrant> grant = read_bridge_grant(db, token.grant_id);
    // An unknown grant, a revoked one and one of another client get the same code, so the answer
    // does not tell which it was.
    if (!grant || grant->revoked || grant->client_instance_id != envelope.client_instance_id) fail(kAuthorization);
    const std::string stored = bridge.secret_store->load_secret(token.grant_id);
    if (!token_digest_matches(token.secret, sha256(stored))) fail(kAuthorization);
    // Handled before the scope test, so a client can give up its grant whatever scope it has. The
    // row is revoked first: if deleting the token then fails, the grant is already refused.
    if (envelope.action == "revoke") {
        revoke_bridge_grant(db, token.grant_id);
        bridge.secret_store->delete_secret(token.grant_id);
        return json{{"revoked", true}};
    }
    // Unknown actions also end here, but only with a valid token; without one they have already
    // failed with "quil.authorization".
    if (grant->scope != kScopeAccountsRead || envelope.action != "accounts") fail(kScope);
    return accounts(bridge, *grant, instance_id);
}

// The order decides which code a request with several faults gets. Counting comes first, so
// malformed requests use up the window too; the id is recorded only once it has the form of a
// UUID. After that it is spent for this window, even if a later check fails.
json serve(Bridge& bridge, const Envelope& envelope, const std::optional<std::string>& bearer) {
    count_in_window(bridge);
    if (envelope.version != kVersion2) fail(kVersion);
    if (!is_uuid_text(envelope.request_id) || !is_uuid_text(envelope.client_instance_id)) fail(kInvalid);
    if (!bridge.request_window.seen_request_ids.insert(envelope.request_id).second) fail(kReplay);
    const std::string instance_id = ensure_bridge_instance_id(bridge.database_path);
    if (!read_bridge_enabled(bridge.database_path)) fail(kAuthorization);
    if (envelope.target_instance_id != instance_id) fail(kIdentity);
    if (envelope.action == "capabilities") return capabilities(bridge, envelope, instance_id);
    if (envelope.action == "connect") return connect(bridge, envelope, instance_id);
    return token_action(bridge, envelope, bearer, instance_id);
}

} // namespace

BridgeReply handle_bridge_request(Bridge& bridge, const Envelope& envelope, const std::optional<std::string>& bearer) {
    // Only tried, never waited for: a request that meets another one or a change of the settings
    // is answered at once and is not counted in the window.
    std::unique_lock lock(bridge.request_window_lock, std::try_to_lock);
    if (!lock.owns_lock()) return BridgeReply{{}, std::string(kBusy)};
    try {
        return BridgeReply{answer_text(serve(bridge, envelope, bearer)), {}};
    } catch (const BridgeError& error) {
        return BridgeReply{{}, error.code()};
    } catch (const std::exception&) {
        return BridgeReply{{}, std::string(kUnavailable)};
    }
}

bool verify_client_proof(std::string_view secret, std::string_view proof, std::string_view request_id,
                         std::string_view client_instance_id, std::string_view instance_id) {
    // 32 bytes make 44 Base64 characters with one "=". A missing proof arrives here as an empty
    // text and fails this test.
    if (proof.size() != kProofLength) return false;
    const mail::Base64Decoded decoded = mail::decode_base64(proof);
    // 44 characters can also decode to 31 or 33 bytes, depending on the padding; the copy below
    // needs exactly 32.
    if (!decoded.ok() || decoded.bytes.size() != Digest{}.size()) return false;
    Digest presented{};
    std::memcpy(presented.data(), decoded.bytes.data(), presented.size());
    return same_digest(presented,
                       hmac_sha256(secret, proof_message("client", request_id, client_instance_id, instance_id)));
}

// The counterpart that a client checks: the same ids and key under the label "server".
std::string compute_server_proof(std::string_view secret, std::string_view request_id,
                                 std::string_view client_instance_id, std::string_view instance_id) {
    return base64(hmac_sha256(secret, proof_message("server", request_id, client_instance_id, instance_id)));
}

} // namespace quill::bridge
