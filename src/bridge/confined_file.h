// A file read from the approved folder without giving a link or a swap a chance: opened once, without following a
// link, then inspected, read and located through that one descriptor, so the file checked is the file read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quill::bridge {

class ConfinedFile {
  public:
    // Opens a canonical path read-only, refusing a link in its last component and never blocking on a pipe;
    // none when it cannot be opened.
    static std::optional<ConfinedFile> open(const std::filesystem::path& canonical_path);

    ConfinedFile(ConfinedFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ConfinedFile& operator=(ConfinedFile&&) = delete;
    ConfinedFile(const ConfinedFile&) = delete;
    ~ConfinedFile();

    struct Info {
        bool regular = false;
        std::uint64_t size = 0;
        // Owned by this user and writable by no group or other user: nobody else placed it or can change it.
        bool users_own = false;
    };
    // None when the file system cannot tell.
    std::optional<Info> inspect() const;
    // At most `limit` bytes from the start; none on a read error.
    std::optional<std::string> read_at_most(std::size_t limit) const;
    // Whether the opened file, wherever it is now, still lies inside the folder.
    bool still_inside(const std::filesystem::path& canonical_folder) const;

  private:
    explicit ConfinedFile(int fd) : fd_(fd) {}
    int fd_;
};

} // namespace quill::bridge
