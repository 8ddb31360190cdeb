// Sends one message as the program does and prints the outcome as JSON. Input on stdin:
// {"account": {...}, "password": "", "email": {...}, "timeout_ms": 30000}, or with "verification": {recipient, code}.
// Attachment data is given as hex so any byte can pass through JSON.
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "mail/mailer.h"
#include "mail/verification.h"

using nlohmann::json;
using namespace quill::mail;

namespace {

// Turns each pair of digits into one byte: "48690a" gives 'H', 'i' and a line feed. A digit left
// over at the end is dropped, so "486" gives only 'H', and an empty string gives no bytes. A pair
// such as "zz" makes stoi throw.
std::string from_hex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Fields read with at() are required and throw when absent; those read with value() fall back to
// an empty string. The password is passed separately because it stands beside the account in the
// input, not inside it.
SmtpServer read_server(const json& j, std::string password) {
    SmtpServer a;
    a.host = j.at("host").get<std::string>();
    a.port = j.at("port").get<std::int64_t>();
    a.security = j.at("security").get<std::string>();
    a.username = j.value("username", std::string());
    a.from_email = j.at("from_email").get<std::string>();
    a.from_name = j.value("from_name", std::string());
    a.reply_to_email = j.value("reply_to_email", std::string());
    a.password = std::move(password);
    return a;
}

// Only "to_email" is required. The recipient name and message id are assigned only when their keys
// are present, so otherwise they keep the defaults of OutgoingEmail.
OutgoingEmail read_email(const json& j) {
    OutgoingEmail e;
    e.to_email = j.at("to_email").get<std::string>();
    if (j.contains("recipient_name")) e.recipient_name = j.at("recipient_name").get<std::string>();
    e.cc_emails = j.value("cc_emails", std::vector<std::string>{});
    e.bcc_emails = j.value("bcc_emails", std::vector<std::string>{});
    e.subject = j.value("subject", std::string());
    e.text_body = j.value("text_body", std::string());
    e.html_body = j.value("html_body", std::string());
    if (j.contains("message_id")) e.message_id = j.at("message_id").get<std::string>();
    for (const auto& a : j.value("attachments", json::array()))
        e.attachments.push_back({a.at("filename").get<std::string>(), a.at("content_type").get<std::string>(),
                                 from_hex(a.at("data_hex").get<std::string>())});
    return e;
}

} // namespace

// Reads standard input to its end as a single JSON document. A refused or failed send that the
// mailer reports still exits with 0, so the caller has to look at "ok". Malformed input or a
// missing required key throws out of main, and no JSON is printed.
int main() {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    json in = json::parse(input);
    auto server = read_server(in.at("account"), in.value("password", std::string()));
    std::chrono::milliseconds timeout(in.value("timeout_ms", std::int64_t{30000}));
    json out;
    // A verification request takes precedence: when it is present, "email" is not read.
    if (in.contains("verification")) {
        const auto& v = in.at("verification");
        auto r = send_smtp_verification_code(server, v.at("recipient").get<std::string>(),
                                             v.at("code").get<std::string>(), timeout);
        out = {{"ok", r.sent}, {"text", r.text}};
    } else {
        auto r = send_email(server, read_email(in.at("email")), timeout);
        // The failure is looked at only when the send did not succeed. "retryable" appears in this
        // branch alone.
        out = {{"ok", r.ok()},
               {"text", r.ok() ? r.success_text : r.failure->message},
               {"retryable", r.ok() ? false : r.failure->retryable}};
    }
    std::cout << out.dump() << std::endl;
    return 0;
}
