/*
 * Asks the update service whether a newer release exists and turns its JSON answer into a result
 * for the user. check_for_updates takes the address from the configuration, check_for_updates_at
 * sends the request, and interpret_update_answer judges the status and body that came back. The
 * decoding helpers report a malformed answer by throwing InvalidAnswer, which
 * interpret_update_answer rewords as a commands::UserError. No versions are compared here: whether
 * an update is available is the service's word.
 */
#include "core/update_check.h"

#include <algorithm>
#include <variant>

#include <nlohmann/json.hpp>

#include "commands/errors.h"
#include "commands/json_parse.h"
#include "commands/json_writer.h"
#include "core/https_client.h"
#include "core/service_config.h"

namespace quill::core {
namespace {

const std::string kInvalidAnswer = "The Quillstone update service returned an invalid response: ";

struct InvalidAnswer {
    std::string detail;
};

// A missing key and an explicit null both give no value; any other type than a string makes the
// whole answer invalid.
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
    // Tested before the lookups, since find on a JSON array or number finds nothing and the user
    // would read that ok is missing.
    if (!answer.is_object()) throw InvalidAnswer{"the answer is not a JSON object"};
    ServiceAnswer out;
    const auto ok = answer.find("ok");
    if (ok == answer.end()) throw InvalidAnswer{"the key ok is missing"};
    if (!ok->is_boolean()) throw InvalidAnswer{"ok must be a boolean"};
    out.ok = ok->get<bool>();
    // Unlike ok, this key may be missing or null, and then counts as false.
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

} // namespace

records::UpdateCheckResult interpret_update_answer(long status, std::string_view body) {
    ServiceAnswer answer;
    try {
        // Decoded before the status is looked at, so that a refusal can carry the service's own
        // message. A body that is not JSON is therefore reported as invalid whatever the status,
        // even 503.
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
    // On success the sentence is one of these two; the service's own message is used only for a
    // refusal.
    result.message = result.available ? "A newer Quillstone installer is available." : "Quillstone is up to date.";
    return result;
}

records::UpdateCheckResult check_for_updates_at(const Url& endpoint, std::chrono::milliseconds time_limit) {
    Url address = endpoint;
    // Set on a copy, replacing any query the endpoint came with.
    address.query =
        form_urlencode({{"product", std::string(kUpdateProduct)}, {"current_version", std::string(kAppVersion)}});
    const std::string url = address.serialize();

    HttpsResponse answer;
    try {
        const HttpsClient client({.total = time_limit,
                                  .connect = std::min(time_limit, HttpsLimits{}.connect),
                                  .body_limit = kUpdateBodyLimit,
                                  .follow_redirects = true});
        HttpsRequest request;
        request.url = url;
        request.headers = {"Accept: application/json"};
        answer = client.send(request);
    } catch (const HttpsSetupError& e) {
        throw commands::UserError(std::string("Unable to prepare the update check: ") + e.what());
    }
    // Tested ahead of the other failures because the service was reached, so its answer is at
    // fault and not the connection.
    if (answer.failure == HttpsResponse::Failure::too_large)
        throw commands::UserError(kInvalidAnswer + "the answer is larger than 1 MiB");
    if (answer.failure != HttpsResponse::Failure::none)
        throw commands::UserError("Unable to reach the Quillstone update service: " + answer.error);
    return interpret_update_answer(answer.status, answer.body);
}

records::UpdateCheckResult check_for_updates() {
    const auto& config = api_config();
    // The configuration holds either the addresses or a sentence saying why there are none; that
    // sentence goes to the user unchanged.
    if (const auto* error = std::get_if<std::string>(&config)) throw commands::UserError(*error);
    return check_for_updates_at(std::get<ApiConfig>(config).update_check_url);
}

} // namespace quill::core
