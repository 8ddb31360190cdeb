#include "core/export_paths.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "commands/errors.h"
#include "core/url.h"

namespace quill::core {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFallbackExportName = "export";

// A chosen file name without any dot after its first character has no extension; "name." has an empty one.
bool has_extension(const std::string& file_name) {
    const auto dot = file_name.rfind('.');
    return dot != std::string::npos && dot > 0;
}

fs::path resolve_chosen_path(const std::string& chosen, std::string_view extension) {
    fs::path path(chosen);
    const std::string file_name = path.filename().string();
    // A path that names no file (the root, a trailing "/", "." or "..") is no place for an export.
    if (file_name.empty() || file_name == "." || file_name == "..")
        throw commands::UserError("Choose a valid export destination.");
    if (!has_extension(file_name)) path += "." + std::string(extension);
    // Any kind of entry will do; only its look-up must succeed (an empty parent never does).
    std::error_code ec;
    const fs::path parent = path.parent_path();
    const fs::file_status found = parent.empty() ? fs::file_status{} : fs::status(parent, ec);
    if (parent.empty() || ec || !fs::exists(found))
        throw commands::UserError("The selected export folder no longer exists.");
    return path;
}

// Splits "report.tar" style names at the last dot after the first character.
std::pair<std::string, std::string> split_extension(const std::string& name) {
    if (!has_extension(name)) return {name, ""};
    const auto dot = name.rfind('.');
    return {name.substr(0, dot), name.substr(dot)};
}

// Creates the file empty and exclusively; false when the name is taken.
bool create_exclusive(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST) return false;
    throw commands::UserError("Unable to create the export file: " + std::string(std::strerror(errno)));
}

// The first of "name.csv", "name-2.csv", "name-3.csv", ... in folder that `take` accepts.
template <typename Take> fs::path first_free_name(const fs::path& folder, const std::string& file_name, Take take) {
    const auto [stem, ext] = split_extension(file_name);
    for (int counter = 1;; ++counter) {
        const fs::path candidate = folder / (counter == 1 ? file_name : stem + "-" + std::to_string(counter) + ext);
        if (take(candidate)) return candidate;
    }
}

// Free when nothing, not even a dangling link, is there yet.
bool nothing_at(const fs::path& path) {
    std::error_code ec;
    return !fs::exists(fs::symlink_status(path, ec));
}

} // namespace

ExportDestination resolve_export_path(const AppState& state, const std::optional<std::string>& output_path,
                                      std::string default_file_name, std::string_view extension) {
    if (output_path && !trim_unicode_space(*output_path).empty())
        return {resolve_chosen_path(*output_path, extension), false};

    return {first_free_name(prepare_export_folder(state), default_file_name, create_exclusive), true};
}

std::string suggest_export_path(const AppState& state, const std::string& file_name) {
    // A name that is no file name of its own (an attachment named "..") still gets a dialog, with a name of ours.
    const bool usable = !(file_name.empty() || file_name == "." || file_name == ".." ||
                          file_name.find_first_of(std::string_view("/\0", 2)) != std::string::npos);
    return first_free_name(prepare_export_folder(state), usable ? file_name : kFallbackExportName, nothing_at).string();
}

fs::path prepare_export_folder(const AppState& state) {
    fs::path base = state.database_path.parent_path();
    if (base.empty()) base = ".";
    const fs::path folder = base / "exports";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw commands::UserError("Unable to create the export folder: " + ec.message());
    // A plain file named "exports" would only fail later, at the first export.
    if (!fs::is_directory(folder, ec))
        throw commands::UserError("Unable to create the export folder: " +
                                  std::make_error_code(std::errc::not_a_directory).message());
    return folder;
}

std::string export_time_stamp(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

std::string sanitize_export_name(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if ((static_cast<unsigned char>(c) & 0xc0) == 0x80) continue; // one "-" per character, not per byte
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        out += keep ? c : '-';
    }
    const auto begin = out.find_first_not_of('-');
    if (begin == std::string::npos) return "";
    return out.substr(begin, out.find_last_not_of('-') - begin + 1);
}

} // namespace quill::core
