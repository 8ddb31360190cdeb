// The result records of `email_bridge_command`: the bridge's status and the sending accounts it may share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quill::commands {
class JsonWriter;
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

// A sending account as the sibling product sees it: the numeric id never leaves the program.
struct BridgeAccount {
    std::string id; // the stable id
    std::string name;
    std::string email;
    bool active = false;
    bool verified = false;
    bool incoming = false;

    static const commands::RecordSpec<BridgeAccount>& record_spec();
};

struct BridgeStatus {
    std::string instance_id;
    bool enabled = false;
    bool running = false; // a server was started and has not ended
    std::int64_t grants = 0;
    std::vector<BridgeAccount> accounts;
    std::vector<std::string> selected;

    static const commands::RecordSpec<BridgeStatus>& record_spec();
};

// Keys in ascending byte order, as every object the bridge writes.
void write_json(commands::JsonWriter& w, const BridgeAccount& account);
void write_json(commands::JsonWriter& w, const BridgeStatus& status);

} // namespace quill::records
