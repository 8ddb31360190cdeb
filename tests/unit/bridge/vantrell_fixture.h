// A database with one active, verified sending account whose password is
// stored, an approved folder of the test's own (XDG_RUNTIME_DIR points into a
// temporary folder) and helpers that write generated PDF files into it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bridge/vantrell_folder.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"
#include "temp_folder.h"

namespace quill::bridge {

// Points XDG_RUNTIME_DIR somewhere else for as long as it lives.
class ScopedRuntimeFolder {
  public:
    explicit ScopedRuntimeFolder(const std::filesystem::path& folder) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) previous_ = old;
        ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    }
    ~ScopedRuntimeFolder() {
        if (previous_)
            ::setenv("XDG_RUNTIME_DIR", previous_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

  private:
    std::optional<std::string> previous_;
};

class VantrellTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(runtime_);
        std::filesystem::permissions(runtime_, std::filesystem::perms::owner_all);
        approved_ = prepare_vantrell_folder();
        add_account(1, "Billing", 500);
        secrets::store_smtp_password(1, "pass");
    }

    void sql(const std::string& text) { storage::open_database(database_).exec(text); }
    void add_account(int id, const std::string& name, int limit) {
        sql("INSERT INTO smtp_accounts (id, name, host, port, security, username, "
            "from_email, from_name, "
            "verification_recipient, default_limit, is_active, is_verified) VALUES "
            "(" +
            std::to_string(id) + ", '" + name + "', '127.0.0.1', 2525, 'none', 'user', '" + name +
            "@example.test', 'Sender', 'v@example.test', " + std::to_string(limit) + ", 1, 1)");
    }
    // A file of `size` bytes beginning "%PDF-" (or `head`), in the approved
    // folder unless a folder is given.
    std::filesystem::path write_pdf(const std::string& name, std::size_t size = 64, const std::string& head = "%PDF-",
                                    std::filesystem::path folder = {}) {
        if (folder.empty()) folder = approved_;
        const auto path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        std::string bytes = head;
        bytes.resize(size, 'x');
        std::ofstream(path, std::ios::binary) << bytes;
        private_to_user(path);
        return path;
    }
    // As a sibling product leaves its files, whatever the umask the tests run under: only the user may write.
    static void private_to_user(const std::filesystem::path& path) {
        using std::filesystem::perms;
        std::filesystem::permissions(path,
                                     perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    }
    std::int64_t count(const std::string& query) {
        auto db = storage::open_database(database_);
        auto statement = db.prepare(query);
        statement.step();
        return statement.column<std::int64_t>(0);
    }

    testing::TempFolder folder_{"vantrell"};
    std::filesystem::path runtime_ = folder_ / "runtime";
    ScopedRuntimeFolder scoped_runtime_{runtime_};
    std::shared_ptr<secrets::MemoryCredentialStore> memory_ = std::make_shared<secrets::MemoryCredentialStore>();
    secrets::ScopedCredentialStore scoped_store_{memory_};
    std::filesystem::path database_ = storage::init_database(folder_ / "data");
    std::filesystem::path approved_;
};

} // namespace quill::bridge
