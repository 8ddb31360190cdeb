#include "core/update_check.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <variant>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "commands/errors.h"
#include "commands/json_parse.h"
#include "commands/json_writer.h"
#include "core/service_config.h"

namespace quill::core {
namespace {

const std::string kInvalidAnswer = "The Quillstone update service returned an invalid response: ";

struct InvalidAnswer {
    std::string detail;
};

std::optional<std::string> optional_text(const nlohmann::json& answer, const char* key) {
    const auto it = answer.find(key);
    if (it == answer.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) throw InvalidAnswer{std::string(key) + " must be a string or null"};
    return it->get<std::string>();
}

struct ServiceAnswer {
    bool ok = false;
    bool available = false;
    std::optional<std::string> latest_version, notes, download_url, message;
};

ServiceAnswer decode_answer(std::string_view body) {
    nlohmann::json answer;
    try {
        answer = commands::parse_json(body, {.refuse_duplicate_keys = true});
    } catch (const commands::JsonParseError& e) {
        throw InvalidAnswer{e.what()};
    }
    if (!answer.is_object()) throw InvalidAnswer{"the answer is not a JSON object"};
    ServiceAnswer out;
    const auto ok = answer.find("ok");
    if (ok == answer.end()) throw InvalidAnswer{"the key ok is missing"};
    if (!ok->is_boolean()) throw InvalidAnswer{"ok must be a boolean"};
    out.ok = ok->get<bool>();
    if (const auto it = answer.find("available"); it != answer.end() && !it->is_null()) {
        if (!it->is_boolean()) throw InvalidAnswer{"available must be a boolean or null"};
        out.available = it->get<bool>();
    }
    out.latest_version = optional_text(answer, "latestVersion");
    out.notes = optional_text(answer, "notes");
    out.download_url = optional_text(answer, "downloadUrl");
    out.message = optional_text(answer, "message");
    return out;
}

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Body {
    std::string text;
    bool too_large = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& body = *static_cast<Body*>(user);
    const std::size_t length = size * count;
    if (body.text.size() + length > kUpdateBodyLimit) {
        body.too_large = true;
        return 0; // ends the transfer
    }
    body.text.append(data, length);
    return length;
}

// Sets every option; the first refused one is reported.
CURLcode prepare(CURL* curl, const std::string& url, curl_slist* headers, Body& body, char* error_buffer,
                 std::chrono::milliseconds time_limit) {
    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(time_limit.count()));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kUpdateBodyLimit));
    // The standard OpenSSL override of the trust store, as every TLS client of the program honours it.
    if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) set(CURLOPT_CAINFO, bundle);
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    set(CURLOPT_WRITEFUNCTION, &collect);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&body));
    set(CURLOPT_URL, url.c_str());
    return rc;
}

std::string describe(CURLcode rc, const char* error_buffer) {
    return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
}

} // namespace

records::UpdateCheckResult interpret_update_answer(long status, std::string_view body) {
    ServiceAnswer answer;
    try {
        answer = decode_answer(body);
    } catch (const InvalidAnswer& e) {
        throw commands::UserError(kInvalidAnswer + e.detail);
    }
    if (status < 200 || status > 299 || !answer.ok) {
        // An empty sentence would show the user nothing at all.
        if (answer.message && !trim_unicode_space(*answer.message).empty()) throw commands::UserError(*answer.message);
        throw commands::UserError("The Quillstone update service is unavailable.");
    }
    records::UpdateCheckResult result;
    result.current_version = std::string(kAppVersion);
    result.available = answer.available;
    result.latest_version = std::move(answer.latest_version);
    result.notes = std::move(answer.notes);
    result.download_url = std::move(answer.download_url);
    result.message = result.available ? "A newer Quillstone installer is available." : "Quillstone is up to date.";
    return result;
}

records::UpdateCheckResult check_for_updates_at(const Url& endpoint, std::chrono::milliseconds time_limit) {
    Url request = endpoint;
    request.query =
        form_urlencode({{"product", std::string(kUpdateProduct)}, {"current_version", std::string(kAppVersion)}});
    const std::string url = request.serialize();

    global_init();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw commands::UserError("Unable to prepare the update check: the HTTP client could not be created");
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Accept: application/json"));
    if (!headers) throw commands::UserError("Unable to prepare the update check: out of memory");
    Body body;
    char error_buffer[CURL_ERROR_SIZE] = {};
    if (const CURLcode rc = prepare(curl.get(), url, headers.get(), body, error_buffer, time_limit); rc != CURLE_OK)
        throw commands::UserError("Unable to prepare the update check: " + describe(rc, error_buffer));

    const CURLcode rc = curl_easy_perform(curl.get());
    if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED)
        throw commands::UserError(kInvalidAnswer + "the answer is larger than 1 MiB");
    if (rc != CURLE_OK)
        throw commands::UserError("Unable to reach the Quillstone update service: " + describe(rc, error_buffer));
    long status = 0;
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
    return interpret_update_answer(status, body.text);
}

records::UpdateCheckResult check_for_updates() {
    const auto& config = api_config();
    if (const auto* error = std::get_if<std::string>(&config)) throw commands::UserError(*error);
    return check_for_updates_at(std::get<ApiConfig>(config).update_check_url);
}

} // namespace quill::core
