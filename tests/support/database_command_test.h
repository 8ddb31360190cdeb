// A test that runs commands against a new database: a temporary folder holding it, the AppState naming it in the
// registry, and an empty command table that the test fills with the commands under test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_table.h"
#include "core/app_state.h"
#include "storage/database.h"

namespace quill::testing {

class DatabaseCommandTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string folder = (std::filesystem::temp_directory_path() / "quill-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        folder_ = folder;
        state_ = std::make_shared<core::AppState>();
        state_->database_path = storage::init_database(folder_);
        registry_.put(state_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // The command's answer as the page receives it; a refusal throws as the command does.
    std::string run(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
        const commands::Command* command = table_.find(name);
        if (!command) throw std::logic_error("not registered: " + name);
        return command->run(commands::Invocation(name, std::move(arguments), &registry_, nullptr));
    }
    nlohmann::json run_json(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
        return nlohmann::json::parse(run(name, std::move(arguments)));
    }
    // The sentence a failing command answers with, or "<no failure>".
    std::string failure_of(const std::string& name, nlohmann::json arguments = nlohmann::json::object()) {
        try {
            run(name, std::move(arguments));
        } catch (const commands::UserError& e) {
            return e.what();
        }
        return "<no failure>";
    }
    void sql(const std::string& text) { storage::open_database(state_->database_path).exec(text); }

    std::filesystem::path folder_;
    std::shared_ptr<core::AppState> state_;
    commands::StateRegistry registry_;
    commands::CommandTable table_;
};

} // namespace quill::testing
