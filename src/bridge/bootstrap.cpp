/*
 * Keeps the instance id and the bridge secret as one JSON record in the secret store and checks
 * that record when it is read back. Storing pairs a fresh secret with the id from the database;
 * loading compares the stored id with the database again, so a record made for another database is
 * refused. The shape of the record is checked first, then its values.
 */
#include "bridge/bootstrap.h"

#include <nlohmann/json.hpp>

#include "bridge/bridge.h"
#include "bridge/bridge_error.h"
#include "bridge/bridge_storage.h"
#include "commands/json_parse.h"
#include "commands/json_writer.h"
#include "secrets/credentials.h"

namespace quill::bridge {
namespace {

constexpr std::size_t kSecretLength = 64;

bool is_hex_secret(std::string_view secret) {
    if (secret.size() != kSecretLength) return false;
    for (const char c : secret) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

// Checks the shape only: an object with two string members, where further members are ignored. The
// BridgeError thrown by fail passes the catch, which takes parse errors alone.
Bootstrap parse_bootstrap(std::string_view text) {
    try {
        const nlohmann::json value = commands::parse_json(text);
        if (!value.is_object()) fail(kCredential);
        const auto instance = value.find("instanceId");
        const auto secret = value.find("secret");
        if (instance == value.end() || secret == value.end() || !instance->is_string() || !secret->is_string())
            fail(kCredential);
        return Bootstrap{instance->get<std::string>(), secret->get<std::string>()};
    } catch (const commands::JsonParseError&) {
        fail(kCredential);
    }
}

} // namespace

std::string bootstrap_json(const Bootstrap& bootstrap) {
    std::string out;
    commands::JsonWriter w(out);
    w.begin_object();
    w.field("instanceId", bootstrap.instance_id);
    w.field("secret", bootstrap.secret);
    w.end_object();
    return out;
}

void store_bridge_bootstrap(Bridge& bridge) {
    const Bootstrap bootstrap{ensure_bridge_instance_id(bridge.database_path), new_secret()};
    bridge.secret_store->save_secret(secrets::kEmailBridgeUser, bootstrap_json(bootstrap));
}

Bootstrap load_bridge_bootstrap(Bridge& bridge) {
    const std::string stored = bridge.secret_store->load_secret(secrets::kEmailBridgeUser);
    Bootstrap bootstrap = parse_bootstrap(stored);
    const std::string instance_id = ensure_bridge_instance_id(bridge.database_path);
    if (bootstrap.instance_id != instance_id || !is_hex_secret(bootstrap.secret)) fail(kIdentity);
    return bootstrap;
}

// Hashing first gives both sides 32 bytes, so a presented text of any length can be compared.
bool token_digest_matches(std::string_view presented, const Digest& expected) {
    return same_digest(sha256(presented), expected);
}

} // namespace quill::bridge
