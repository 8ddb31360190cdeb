// A private shared folder per test (LOCALAPPDATA pointed at a fresh temporary folder), and a file system that
// records what the contact-sync files do and can refuse a step.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contactsync/sync_file_system.h"
#include "contactsync/sync_folder.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace quill::contactsync::testing {

class RecordingFileSystem : public SyncFileSystem {
  public:
    int open(const std::filesystem::path& path, int flags, unsigned mode, int& fd) override {
        ++opens;
        if (before_open) before_open(opens);
        return SyncFileSystem::open(path, flags, mode, fd);
    }
    int write(int fd, std::string_view bytes) override {
        if (write_error) return write_error;
        return SyncFileSystem::write(fd, bytes);
    }
    int rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        ++renames;
        if (rename_error) return rename_error;
        return SyncFileSystem::rename(from, to);
    }
    void sleep_for(std::chrono::milliseconds pause) override { pauses.push_back(pause); }

    int opens = 0;
    int renames = 0;
    std::vector<std::chrono::milliseconds> pauses;
    std::function<void(int open_count)> before_open;
    int write_error = 0;
    int rename_error = 0;
};

using quill::testing::ScopedEnv;

inline void put_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// LOCALAPPDATA pointed at a fresh folder, and no installation folders of the sibling products but the ones a
// test makes under it.
class SharedFolder {
  public:
    const std::filesystem::path& local() const { return local_.path(); }

  private:
    quill::testing::TempFolder local_{"contactsync"};
    ScopedEnv local_app_data_{"LOCALAPPDATA", local_.path().c_str()};
    ScopedEnv program_files_{"ProgramFiles", nullptr};
    ScopedEnv program_files_x86_{"ProgramFiles(x86)", nullptr};
};

class SharedFolderTest : public ::testing::Test {
  protected:
    const std::filesystem::path& local() const { return shared_.local(); }
    static void put_file(const std::filesystem::path& path, const std::string& text) { testing::put_file(path, text); }
    static std::string file_text(const std::filesystem::path& path) { return testing::file_text(path); }

  private:
    SharedFolder shared_;
};

} // namespace quill::contactsync::testing
