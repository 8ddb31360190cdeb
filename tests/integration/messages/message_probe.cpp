// Parses each file named on the command line as a received message and prints one JSON object per line:
// {"file", "ok", "error", "subject", "sender_name", "sender_email", "text_body", "html_body", "has_plain_text",
//  "attachments": [{"filename", "content_type", "content_id", "is_inline", "size"}]}.
#include <fstream>
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "inbox/parsed_message.h"

using nlohmann::json;

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        json out = {{"file", argv[i]}};
        try {
            auto m = quill::inbox::parse_incoming_message(raw, 1, false, false);
            json attachments = json::array();
            for (const auto& a : m.attachments)
                attachments.push_back({{"filename", a.filename},
                                       {"content_type", a.content_type},
                                       {"content_id", a.content_id},
                                       {"is_inline", a.is_inline},
                                       {"size", a.data.size()}});
            out.update({{"ok", true},
                        {"subject", m.subject},
                        {"sender_name", m.sender_name},
                        {"sender_email", m.sender_email},
                        {"text_body", m.text_body},
                        {"html_body", m.html_body},
                        {"has_plain_text", m.has_plain_text},
                        {"attachments", attachments}});
        } catch (const std::exception& e) {
            out.update({{"ok", false}, {"error", e.what()}});
        }
        std::cout << out.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    }
    return 0;
}
