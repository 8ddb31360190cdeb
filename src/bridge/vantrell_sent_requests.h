// The completed sends of sibling requests, kept for a week by request id and the SHA-256 of the request's bytes,
// so that the same request named again is answered with its earlier response and nothing is mailed twice.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "bridge/bridge_crypto.h"
#include "records/sibling_results.h"

namespace quill::bridge {

// Throws commands::UserError with the database's sentence.
std::optional<records::IntegrationResponse> find_sent_request(const std::filesystem::path& database_path,
                                                              const std::string& request_id, const Digest& digest);
// Also forgets the sends older than 7 days. A failure is dropped: the mail has gone out, and the answer must
// still be written.
void remember_sent_request(const std::filesystem::path& database_path, const std::string& request_id,
                           const Digest& digest, const records::IntegrationResponse& response) noexcept;

} // namespace quill::bridge
