// A test that runs commands against a new database: a temporary folder holding it, the AppState naming it in the
// registry, and an empty command table that the test fills with the commands under test (each subsystem's
// register_commands, or single rows with `table_.add(name, body)`).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "core/app_state.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::testing {

class DatabaseCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        state_ = std::make_shared<core::AppState>();
        state_->database_path = storage::init_database(folder_.path());
        registry_.put(state_);
    }

    // The command's answer as the page receives it, its state and arguments read as the dispatcher reads them;
    // a refusal throws as the command does (UserError, or InvalidArguments for an argument).
    std::string run(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
        const commands::Command* command = table_.find(name);
        if (!command) throw std::logic_error("not registered: " + name);
        struct AfterCommand {
            DatabaseCommandTest& test;
            ~AfterCommand() { test.after_command(); }
        } after{*this};
        return command->run(commands::Invocation(name, std::move(arguments), &registry_, nullptr));
    }
    // Called once each command has answered or thrown: a test waits here for work the command left to run.
    virtual void after_command() {}
    nlohmann::json run_json(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
        return nlohmann::json::parse(run(name, std::move(arguments)));
    }
    // The sentence a failing command answers with, or "<no failure>".
    std::string failure_of(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
        try {
            run(name, std::move(arguments));
        } catch (const commands::UserError& e) {
            return e.sentence();
        }
        return "<no failure>";
    }
    void sql(const std::string& text) { storage::open_database(state_->database_path).exec(text); }

    // Settings carry the credentials' status, so commands ask the store: one in this process (see keyring_guard.cpp).
    secrets::ScopedCredentialStore memory_credentials_{std::make_shared<secrets::MemoryCredentialStore>()};
    TempFolder folder_{"commands"};
    std::shared_ptr<core::AppState> state_;
    commands::StateRegistry registry_;
    commands::CommandTable table_;
};

} // namespace quill::testing
