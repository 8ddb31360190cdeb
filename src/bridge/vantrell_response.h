// Where and how the answer to a sibling product's request file is written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "records/sibling_results.h"

namespace quill::bridge {

// `<stem>.response.json` beside the path as it was named; the stem "request" when the name has none usable.
std::filesystem::path vantrell_response_path(const std::filesystem::path& request_path);

// The response as compact JSON, keys in the record's order.
std::string vantrell_response_json(const records::IntegrationResponse& response);

// Writes the response file, only into a folder whose canonical form is the approved folder or lies inside it:
// through a new temporary file of a random name (created exclusively, mode 0600, never through a link), flushed
// to disk and renamed over the response, so a link planted at the response path is replaced, never followed, and
// two answers never share a file. Throws commands::UserError: "Unable to write the integration response: " or
// "Unable to finish the integration response: " and the cause; the temporary file is removed on any failure.
void write_vantrell_response(const std::filesystem::path& response_path, std::string_view json,
                             const std::filesystem::path& approved_folder);

} // namespace quill::bridge
