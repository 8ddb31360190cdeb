// The bridge's Bootstrap and tokens in a real keyring; run through scripts/test-keyring.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bridge/bootstrap.h"
#include "bridge/bridge.h"
#include "bridge/bridge_error.h"
#include "bridge/bridge_storage.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::bridge {
namespace {

// What a sibling product of the same user runs to read an entry.
std::string secret_tool_lookup(const std::string& user) {
    // Errors are discarded, so a missing entry and a failed lookup both give an empty string. The
    // lookups that expect a value show that the tool itself works.
    const std::string command =
        "secret-tool lookup service com.quillstone.desktop.email-bridge username '" + user + "' 2>/dev/null";
    // The pointer closes the pipe on return, and does not call pclose if popen gave null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    std::string out;
    char buffer[256];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    return out;
}

TEST(BridgeKeyring, BootstrapIsStoredWhereASiblingProductLooksForIt) {
    testing::TempFolder folder("bridge-keyring");
    Bridge bridge(storage::init_database(folder.path()), std::make_unique<CredentialManagerSecretStore>());

    // Needs a keyring without this entry, so a leftover from an earlier run fails the test here.
    EXPECT_EQ(secret_tool_lookup("switch-v2"), "");
    try {
        load_bridge_bootstrap(bridge);
        ADD_FAILURE() << "a Bootstrap before any was stored";
    } catch (const BridgeError& error) {
        EXPECT_EQ(error.code(), kAuthorization);
    }

    store_bridge_bootstrap(bridge);
    const Bootstrap loaded = load_bridge_bootstrap(bridge);
    // Asking for the instance id again gives the one in the Bootstrap, so the id is kept and not
    // made anew on each call.
    EXPECT_EQ(loaded.instance_id, ensure_bridge_instance_id(bridge.database_path));
    // An exact comparison: the other program must read the very JSON text, with nothing added.
    EXPECT_EQ(secret_tool_lookup("switch-v2"), bootstrap_json(loaded));

    store_bridge_bootstrap(bridge);
    EXPECT_NE(load_bridge_bootstrap(bridge).secret, loaded.secret) << "replaced, not added beside";

    const std::string grant = "6f1d2c3b-4a59-4e8d-9c7b-1a2b3c4d5e6f";
    bridge.secret_store->save_secret(grant, std::string(64, 'c'));
    EXPECT_EQ(secret_tool_lookup(grant), std::string(64, 'c'));
    // Deleted twice in a row: the first call removes the entry, the second finds none and must not
    // throw.
    bridge.secret_store->delete_secret(grant);
    EXPECT_EQ(secret_tool_lookup(grant), "");
    EXPECT_NO_THROW(bridge.secret_store->delete_secret(grant)) << "a missing entry counts as deleted";
}

} // namespace
} // namespace quill::bridge
