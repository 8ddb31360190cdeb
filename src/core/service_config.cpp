/*
 * Turns a small JSON document into checked HTTPS addresses, or into one sentence saying why it is
 * invalid. Inside parse_document every fault is thrown as ConfigFault, and parse_api_config turns
 * it into text behind the common prefix. The public URL helpers return their failure as a string
 * instead, and take() converts that into the internal exception. api_config keeps either outcome
 * for the whole process, so a faulty document gives the same sentence on each call.
 */
#include "core/service_config.h"

#include <nlohmann/json.hpp>

#include "commands/json_parse.h"

namespace quill::core {
namespace {

// The maker's service. Built in on purpose: where the program looks for updates is no user setting.
constexpr std::string_view kWebsiteApiDocument = R"({
  "baseUrl": "https://www.quillstone.app",
  "endpoints": {
    "updateCheck": "/api/update/check"
  }
})";

// Raised inside the parse with the detail that follows the document prefix.
struct ConfigFault {
    std::string detail;
};

// `where` is appended to the message: empty for the root, " in endpoints" for the nested object.
// Running this before the lookups reports a misspelt key as unknown rather than as the missing
// one.
void refuse_unlisted_keys(const nlohmann::json& object, std::initializer_list<std::string_view> keys,
                          std::string_view where) {
    for (const auto& [name, value] : object.items()) {
        if (std::find(keys.begin(), keys.end(), name) == keys.end())
            throw ConfigFault{"unknown key \"" + name + "\"" + std::string(where)};
    }
}

// Looks up `name` but reports `path`, so a missing "updateCheck" is named "endpoints.updateCheck".
// The reference points into `object`, which must outlive it.
const nlohmann::json& member(const nlohmann::json& object, const std::string& name, std::string_view path) {
    const auto it = object.find(name);
    if (it == object.end()) throw ConfigFault{"missing key \"" + std::string(path) + "\""};
    return *it;
}

std::string text_member(const nlohmann::json& object, const std::string& name, std::string_view path) {
    const auto& value = member(object, name, path);
    if (!value.is_string()) throw ConfigFault{std::string(path) + " must be a string"};
    return value.get<std::string>();
}

// The string alternative is the failure, so T must not be std::string itself.
template <class T> T take(std::variant<T, std::string> outcome) {
    if (auto* detail = std::get_if<std::string>(&outcome)) throw ConfigFault{std::move(*detail)};
    return std::get<T>(std::move(outcome));
}

ApiConfig parse_document(std::string_view document) {
    nlohmann::json root;
    try {
        root = commands::parse_json(document, {.refuse_duplicate_keys = true});
    } catch (const commands::JsonParseError& e) {
        throw ConfigFault{e.what()};
    }
    if (!root.is_object()) throw ConfigFault{"the document must be a JSON object"};
    refuse_unlisted_keys(root, {"baseUrl", "endpoints"}, "");
    const std::string base_text = text_member(root, "baseUrl", "baseUrl");
    const auto& endpoints = member(root, "endpoints", "endpoints");
    if (!endpoints.is_object()) throw ConfigFault{"endpoints must be an object"};
    refuse_unlisted_keys(endpoints, {"updateCheck"}, " in endpoints");
    const std::string update_text = text_member(endpoints, "updateCheck", "endpoints.updateCheck");

    ApiConfig config;
    config.base_url = take(parse_https_url(base_text, "baseUrl"));
    // Endpoints are appended to this address as text, so anything beyond the bare origin would end
    // up in the middle of the joined URL.
    if (config.base_url.path_text() != "/" || config.base_url.query)
        throw ConfigFault{"baseUrl must contain only the HTTPS origin (no path or query)"};
    config.update_check_url = take(join_api_endpoint(config.base_url, update_text, "endpoints.updateCheck"));
    return config;
}

} // namespace

std::variant<Url, std::string> parse_https_url(std::string_view text, std::string_view key) {
    const std::string name(key);
    if (text.empty() || has_space_or_control(text)) return name + " must not be empty or contain whitespace";
    auto url = parse_url(text);
    if (!url) return name + " must be a valid HTTPS URL";
    // The backslash is looked for in the raw text, so the check holds whatever the parser made of
    // it.
    if (url->scheme != "https" || !url->host || url->host->empty() || !url->username.empty() ||
        !url->password.empty() || url->fragment || text.find('\\') != std::string_view::npos)
        return name + " must use HTTPS without credentials, backslashes or a fragment";
    return std::move(*url);
}

std::variant<Url, std::string> join_api_endpoint(const Url& base, std::string_view endpoint, std::string_view key) {
    std::string text(endpoint);
    // Only a path with a single leading slash is joined to the base. Other text, "//host/x"
    // included, goes to parse_https_url as it stands, so a full HTTPS address may name a different
    // host.
    if (!endpoint.empty() && endpoint.front() == '/' && endpoint.substr(0, 2) != "//") {
        std::string base_text = base.serialize();
        // Without this, a base ending in "/" joined to "/api/update/check" would hold a double
        // slash.
        while (!base_text.empty() && base_text.back() == '/')
            base_text.pop_back();
        text = base_text + text;
    }
    auto parsed = parse_https_url(text, key);
    // Looks only at a successful parse; a failure passes through unchanged in the return below.
    if (auto* url = std::get_if<Url>(&parsed); url && url->query)
        return std::string(key) + " must not include query parameters; the app adds them automatically";
    return parsed;
}

ApiConfigOutcome parse_api_config(std::string_view document) {
    try {
        return parse_document(document);
    } catch (const ConfigFault& fault) {
        return std::string(kApiConfigErrorPrefix) + fault.detail;
    }
}

const ApiConfigOutcome& api_config() {
    // A function-local static is initialised once; concurrent first callers wait for it.
    static const ApiConfigOutcome outcome = parse_api_config(kWebsiteApiDocument);
    return outcome;
}

} // namespace quill::core
