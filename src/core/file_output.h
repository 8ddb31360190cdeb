// Files written for the user (exports, reports, saved attachments) are written beside their destination first and
// renamed into place only once they are whole and on disk, so a failed write never leaves a cut-off file where
// the user expects a whole one, and never damages an older file there.
//
//   core::PendingFile file(destination);          // throws std::system_error: the system's cause
//   core::CsvWriter writer(file.stream(), ',');    // or file.write(bytes), or a library writing file.path()
//   ...
//   file.commit();                                 // flush, sync, close, rename; throws std::system_error
//
// Until commit() succeeds nothing at the destination changes; a file dropped uncommitted (a failure, an
// exception on the way) takes its temporary file with it.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string_view>

namespace quill::core {

class PendingFile {
  public:
    // Makes a new, empty, private (0600) file in the destination's folder. `reserved` says the destination is an
    // empty file made only to hold its name (a default export name): dropped uncommitted, it goes too, if still
    // empty. Throws std::system_error when the folder takes no new file or the destination is a folder.
    explicit PendingFile(std::filesystem::path destination, bool reserved = false);
    ~PendingFile();
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    // The temporary file, for a library that writes a file by its name.
    const std::filesystem::path& path() const { return temporary_; }
    // Buffered output into the temporary file. A failed write sets badbit and leaves the system's cause in errno.
    std::ostream& stream();
    // Adds `bytes` to the stream. Throws std::system_error.
    void write(std::string_view bytes);
    // Flushes the stream, syncs the file to disk, closes it and renames it onto the destination; the folder is
    // synced after it. Throws std::system_error, and the destination keeps what it held.
    void commit();

  private:
    class Output;

    std::filesystem::path destination_;
    std::filesystem::path temporary_;
    bool reserved_;
    bool committed_ = false;
    std::unique_ptr<Output> output_;
};

// Writes `bytes` as the whole new content of `destination` through a PendingFile. Throws std::system_error.
void write_whole_file(const std::filesystem::path& destination, std::string_view bytes, bool reserved = false);

} // namespace quill::core
