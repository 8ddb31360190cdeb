// The bridge's request protocol "harnwick.email-bridge.v2": one Envelope in, one JSON answer or one code out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/envelope.h"

namespace quill::bridge {

struct Bridge;

struct BridgeReply {
    std::string answer; // the compact JSON answer, keys in ascending byte order; empty on failure
    std::string code;   // the "quil." code of a failure; empty on success
    bool ok() const { return code.empty(); }
};

// Blocking (database and credential store): run it on the task pool. Requests run one at a time; one that finds
// another being handled is answered "quil.busy" at once. A fault that is no bridge failure answers
// "quil.unavailable" and leaves the bridge serving.
BridgeReply handle_bridge_request(Bridge& bridge, const Envelope& envelope, const std::optional<std::string>& bearer);

// The client proof of "connect": 44 characters of strict padded Base64 decoding to the 32-byte HMAC-SHA256 of the
// "client" proof message, keyed with the 64 characters of the secret. An absent proof is the empty text.
bool verify_client_proof(std::string_view secret, std::string_view proof, std::string_view request_id,
                         std::string_view client_instance_id, std::string_view instance_id);
// The "server" proof of "capabilities", 44 characters.
std::string compute_server_proof(std::string_view secret, std::string_view request_id,
                                 std::string_view client_instance_id, std::string_view instance_id);

} // namespace quill::bridge
