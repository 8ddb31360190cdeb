// The address of the maker's web service, compiled into the program and checked once per process.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "core/url.h"

namespace quill::core {

struct ApiConfig {
    Url base_url;
    Url update_check_url; // without a query; the update check adds its own
};

// A configuration, or the sentence that every use of an invalid one answers.
using ApiConfigOutcome = std::variant<ApiConfig, std::string>;

// The built-in configuration, parsed on first use and held for the life of the process.
const ApiConfigOutcome& api_config();

// Parses and validates a configuration document; used once for the built-in one, and by tests for others.
ApiConfigOutcome parse_api_config(std::string_view document);

// Each answers the parsed URL or the detail of the failure (without the document's prefix).
std::variant<Url, std::string> parse_https_url(std::string_view text, std::string_view key);
std::variant<Url, std::string> join_api_endpoint(const Url& base, std::string_view endpoint, std::string_view key);

inline constexpr std::string_view kApiConfigErrorPrefix = "Invalid config/website-api.json: ";

} // namespace quill::core
