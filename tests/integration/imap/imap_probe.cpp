// Drives the program's IMAP client through a list of steps and prints what happened as JSON. Input on stdin:
// {"settings": {host, port, security, username}, "password": "", "connect_ms": 15000, "io_ms": 30000,
//  "steps": [{"select": "INBOX"}, {"search": "all" | "unseen"}, {"fetch": [uids] | "searched"}, {"logout": true}]}
// Output: {"ok": true, "results": [...]} or {"ok": false, "error": text, "results": [the steps done]}.
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "inbox/imap_client.h"
#include "inbox/imap_error.h"

using nlohmann::json;
using namespace quill::inbox;

namespace {

std::string to_hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(kDigits[c >> 4]);
        out.push_back(kDigits[c & 15]);
    }
    return out;
}

json run_step(ImapConnection& imap, const json& step, std::vector<std::uint32_t>& searched) {
    if (step.contains("select")) {
        auto v = imap.select(step.at("select").get<std::string>());
        return v ? json(*v) : json(nullptr);
    }
    if (step.contains("search")) {
        searched = imap.uid_search(step.at("search") == "all" ? ImapSearch::All : ImapSearch::Unseen);
        return searched;
    }
    if (step.contains("fetch")) {
        auto uids = step.at("fetch").is_string() ? searched : step.at("fetch").get<std::vector<std::uint32_t>>();
        json out = json::array();
        for (const auto& m : imap.uid_fetch(uids))
            out.push_back({{"uid", m.uid}, {"flags", m.flags}, {"seen", m.seen()}, {"raw_hex", to_hex(m.raw)}});
        return out;
    }
    imap.logout();
    return true;
}

} // namespace

int main() {
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    json in = json::parse(input);
    const json& s = in.at("settings");
    ImapSettings settings;
    settings.host = s.at("host").get<std::string>();
    settings.port = s.at("port").get<std::int64_t>();
    settings.security = s.at("security").get<std::string>();
    settings.username = s.value("username", std::string());
    ImapTimeouts timeouts;
    timeouts.connect = std::chrono::milliseconds(in.value("connect_ms", std::int64_t{15000}));
    timeouts.io = std::chrono::milliseconds(in.value("io_ms", std::int64_t{30000}));
    json results = json::array();
    json out;
    try {
        auto imap = connect_imap(settings, in.value("password", std::string()), timeouts);
        std::vector<std::uint32_t> searched;
        for (const auto& step : in.value("steps", json::array()))
            results.push_back(run_step(imap, step, searched));
        out = {{"ok", true}, {"results", results}};
    } catch (const ImapError& e) {
        out = {{"ok", false}, {"error", e.what()}, {"results", results}};
    }
    std::cout << out.dump() << std::endl;
    return 0;
}
