// Files the user exports are written beside their destination first and then renamed into place, so a failed
// write never leaves a cut-off file where the user expects a whole one, and never damages an older file there.
#pragma once

#include <filesystem>
#include <string_view>

namespace quill::campaigns {

// A new, empty, private file in the destination's folder; removed when dropped unless commit() renamed it.
class PendingFile {
  public:
    // Throws std::system_error (the system's text) when the folder cannot take a new file.
    explicit PendingFile(const std::filesystem::path& destination);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::filesystem::path& path() const { return temporary_; }
    // Writes all of `bytes` to the temporary file (replacing what it holds). Throws std::system_error.
    void write(std::string_view bytes);
    // Renames the temporary file onto the destination. Throws std::system_error.
    void commit();

  private:
    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    bool committed_ = false;
};

} // namespace quill::campaigns
