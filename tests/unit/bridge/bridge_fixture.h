// A bridge over a new database and an in-memory credential store, with a clock the test moves by hand, sharing
// switched on and a Bootstrap with a known secret stored.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "bridge/bootstrap.h"
#include "bridge/bridge.h"
#include "bridge/bridge_protocol.h"
#include "bridge/bridge_storage.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::bridge {

inline constexpr std::string_view kKnownSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
inline constexpr std::string_view kClient = "9b2f7c1e-4d3a-4e8b-9c1d-2a3b4c5d6e7f";

class BridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        instance_ = ensure_bridge_instance_id(database_);
        sql("UPDATE email_bridge_state SET enabled=1 WHERE id=1");
        store_bootstrap(instance_, std::string(kKnownSecret));
    }

    void sql(const std::string& text) { storage::open_database(database_).exec(text); }
    void store_bootstrap(const std::string& instance, const std::string& secret) {
        bridge_.secret_store->save_secret(secrets::kEmailBridgeUser, bootstrap_json({instance, secret}));
    }
    void add_account(int id, const std::string& name) {
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, "
            "verification_recipient, is_active, is_verified) VALUES (" +
            std::to_string(id) + ", '" + name + "', 'smtp.example.test', 587, 'starttls', 'u', '" + name +
            "@example.test', 'v@example.test', 1, 1)");
    }
    std::optional<std::string> stored(std::string_view user) const {
        return memory_->peek(secrets::kEmailBridgeService, user);
    }

    testing::TempFolder folder_{"bridge"};
    std::shared_ptr<secrets::MemoryCredentialStore> memory_ = std::make_shared<secrets::MemoryCredentialStore>();
    secrets::ScopedCredentialStore scoped_{memory_};
    std::filesystem::path database_ = storage::init_database(folder_.path());
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    Bridge bridge_{database_, std::make_unique<CredentialManagerSecretStore>(), [this] { return now_; }};
    std::string instance_;
};

// What Python's hmac, hashlib and base64 compute, so the proofs and digests are checked against an implementation
// that is not ours. The arguments are the test's own UUIDs and hex texts.
inline std::string python_reference(const std::string& arguments) {
    const std::string command = std::string("/usr/bin/python3 '") + QUILL_BRIDGE_REFERENCE + "' " + arguments;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return "<python3 did not start>";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe.get()))
        out += buffer;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace quill::bridge
