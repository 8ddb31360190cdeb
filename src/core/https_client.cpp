/*
 * Sends HTTPS requests through libcurl, one at a time or several together, and collects each
 * answer in memory up to a size limit. Both ways build a Transfer per request with prepare, let
 * curl feed the body to collect, and have finish turn curl's result into the response. Problems in
 * setting up or driving curl are thrown as HttpsSetupError, while a failed or oversized transfer
 * comes back as a failure in its response. An HTTP error status such as 404 counts as an answer,
 * not a failure.
 */
#include "core/https_client.h"

#include <cstdlib>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "version.h"

namespace quill::core {
namespace {

// The result is kept, so a failed first initialisation is reported to every later caller and never
// retried.
CURLcode global_init() {
    static std::once_flag once;
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};

// One request in flight: its handle with everything the handle points at.
struct Transfer {
    // curl holds raw pointers to this object and its error buffer, so a Transfer stays at one heap
    // address until its handle is done.
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    HttpsResponse response;
    std::size_t body_limit = 0;
    char error_buffer[CURL_ERROR_SIZE] = {};
};

// curl calls this for each piece of body. Any return other than the length offered aborts the
// transfer. With a limit of 10 and 8 bytes held, 2 more fit exactly, but 3 make 11 and end it.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t length = size * count;
    if (transfer.response.body.size() + length > transfer.body_limit) {
        transfer.response.failure = HttpsResponse::Failure::too_large;
        return 0; // ends the transfer
    }
    transfer.response.body.append(data, length);
    return length;
}

// The buffer starts zeroed, so an empty one means curl gave no detail and its general text for the
// code is used.
std::string describe(CURLcode rc, const char* error_buffer) {
    return error_buffer[0] ? std::string(error_buffer) : std::string(curl_easy_strerror(rc));
}

// Sets every option; the first refused one is reported.
CURLcode configure(Transfer& transfer, const HttpsRequest& request, const HttpsLimits& limits) {
    CURL* curl = transfer.easy.get();
    CURLcode rc = CURLE_OK;
    // curl_easy_setopt is variadic and converts nothing, so each value must already have the type
    // its option expects, hence 1L and the curl_off_t casts.
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK) rc = curl_easy_setopt(curl, option, value);
    };
    set(CURLOPT_ERRORBUFFER, transfer.error_buffer);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, limits.follow_redirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(limits.connect, limits.total).count()));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.body_limit));
    // The standard OpenSSL override of the trust store, as every TLS client of the program honours it.
    if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) set(CURLOPT_CAINFO, bundle);
    set(CURLOPT_HTTPHEADER, transfer.headers.get());
    set(CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    set(CURLOPT_WRITEFUNCTION, &collect);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
    // curl does not copy the body given as POSTFIELDS, so the request must outlive the transfer
    // unchanged. The explicit size lets a body contain NUL bytes.
    if (request.method == HttpsRequest::Method::post) {
        set(CURLOPT_POST, 1L);
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(CURLOPT_POSTFIELDS, request.body.data());
    } else {
        set(CURLOPT_HTTPGET, 1L);
    }
    set(CURLOPT_URL, request.url.c_str());
    return rc;
}

std::unique_ptr<Transfer> prepare(const HttpsRequest& request, const HttpsLimits& limits) {
    auto transfer = std::make_unique<Transfer>();
    transfer->body_limit = limits.body_limit;
    transfer->easy.reset(curl_easy_init());
    if (!transfer->easy) throw HttpsSetupError("the HTTP client could not be created");
    auto append = [&](const char* line) {
        curl_slist* grown = curl_slist_append(transfer->headers.get(), line);
        if (!grown) throw HttpsSetupError("out of memory");
        // Appending to a non-empty list returns the same head; resetting to that pointer would
        // free the list still in use. If the append fails, the old list keeps its owner.
        if (grown != transfer->headers.get()) {
            transfer->headers.release();
            transfer->headers.reset(grown);
        }
    };
    // A line break would end the header and start one the caller never wrote; curl sends the text as it is and
    // stops at a NUL.
    for (const std::string& line : request.headers) {
        // The explicit length 3 brings the NUL into the search set.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw HttpsSetupError("a request header holds a line break or a NUL character");
        append(line.c_str());
    }
    // curl would otherwise wait up to a second for "100 Continue" before sending a larger body.
    append("Expect:");
    if (const CURLcode rc = configure(*transfer, request, limits); rc != CURLE_OK)
        throw HttpsSetupError(describe(rc, transfer->error_buffer));
    return transfer;
}

// Fills the response's status and failure from the finished transfer.
void finish(Transfer& transfer, CURLcode rc) {
    curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &transfer.response.status);
    // The abort from collect reaches here as a write error, so the size flag is tested before the
    // general failure. The partial body is dropped.
    if (transfer.response.failure == HttpsResponse::Failure::too_large || rc == CURLE_FILESIZE_EXCEEDED) {
        transfer.response.failure = HttpsResponse::Failure::too_large;
        transfer.response.body.clear();
    } else if (rc != CURLE_OK) {
        transfer.response.failure = HttpsResponse::Failure::transport;
        transfer.response.error = describe(rc, transfer.error_buffer);
    }
}

void check_multi(CURLMcode rc) {
    if (rc != CURLM_OK) throw HttpsSetupError(curl_multi_strerror(rc));
}

} // namespace

HttpsClient::HttpsClient(HttpsLimits limits) : limits_(limits) {
    if (const CURLcode rc = global_init(); rc != CURLE_OK) throw HttpsSetupError(curl_easy_strerror(rc));
}

HttpsResponse HttpsClient::send(const HttpsRequest& request) const {
    const auto transfer = prepare(request, limits_);
    finish(*transfer, curl_easy_perform(transfer->easy.get()));
    return std::move(transfer->response);
}

void HttpsClient::send_together(const std::vector<HttpsRequest>& requests,
                                const std::function<bool(std::size_t, HttpsResponse&)>& on_answer) const {
    std::vector<std::unique_ptr<Transfer>> transfers;
    // All requests are prepared before any is started, so a refused header throws with nothing
    // sent.
    for (const auto& request : requests)
        transfers.push_back(prepare(request, limits_));
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) throw HttpsSetupError("the HTTP client could not be created");
    // Every added handle is removed again before the transfers (and the multi handle) go, whatever happens.
    struct Detach {
        CURLM* multi;
        std::vector<std::unique_ptr<Transfer>>& transfers;
        std::size_t added = 0;
        // Being declared last, this runs first on every exit, including a throw halfway through
        // adding; `added` limits it to handles that really joined.
        ~Detach() {
            for (std::size_t i = 0; i < added; ++i)
                curl_multi_remove_handle(multi, transfers[i]->easy.get());
        }
    } detach{multi.get(), transfers};
    for (auto& transfer : transfers) {
        check_multi(curl_multi_add_handle(multi.get(), transfer->easy.get()));
        ++detach.added;
    }
    std::size_t open = transfers.size();
    while (open > 0) {
        int running = 0;
        check_multi(curl_multi_perform(multi.get(), &running));
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            // Answers arrive in order of completion, so the index tells the caller which request
            // this was: if the third finishes first, on_answer gets 2.
            for (std::size_t i = 0; i < transfers.size(); ++i) {
                if (transfers[i]->easy.get() != message->easy_handle) continue;
                finish(*transfers[i], message->data.result);
                --open;
                // Returning false abandons the transfers still running, and their answers are
                // never delivered.
                if (!on_answer(i, transfers[i]->response)) return;
            }
        }
        // Sleeps until a socket is ready or a second has passed, instead of spinning on
        // curl_multi_perform.
        if (open > 0 && running > 0) check_multi(curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr));
    }
}

} // namespace quill::core
