// The Bootstrap: this installation's instance id and the bridge secret, kept under "switch-v2" for a sibling
// product of the same user to read. The secret keys the proofs and is never sent over the bridge.
#pragma once

#include <string>
#include <string_view>

#include "bridge/bridge_crypto.h"

namespace quill::bridge {

struct Bridge;

struct Bootstrap {
    std::string instance_id;
    std::string secret;
};

// `{"instanceId":...,"secret":...}`, compact.
std::string bootstrap_json(const Bootstrap& bootstrap);

// Writes a new secret with the instance id; every start of the server calls it, so each start replaces the secret.
void store_bridge_bootstrap(Bridge& bridge);
// The stored Bootstrap, checked against this installation: "quil.authorization" when missing or unreadable,
// "quil.credential" when not a Bootstrap, "quil.identity" for another instance id or a secret that is not 64
// hexadecimal digits.
Bootstrap load_bridge_bootstrap(Bridge& bridge);

// Whether the SHA-256 digest of the presented token secret equals `expected`, compared in constant time.
bool token_digest_matches(std::string_view presented, const Digest& expected);

} // namespace quill::bridge
