/*
 * Keeps one port number as a line of text in the data folder, checking it on every read.
 */
#include "app/ui_port.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace quill::app {

std::optional<int> read_remembered_port(const std::filesystem::path& data_folder) {
    std::ifstream in(data_folder / kUiPortFile);
    if (!in) return std::nullopt;
    std::string text;
    std::getline(in, text);
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // The number must fill the whole first line: "8080x" stops before the end and is refused, "80"
    // is below the range, and an empty line fails to parse.
    if (error != std::errc() || end != text.data() + text.size() || port < 1024 || port > 65535) return std::nullopt;
    return port;
}

void remember_port(const std::filesystem::path& data_folder, int port) {
    // An empty optional never equals a port, so a missing or invalid file goes on to be written.
    if (read_remembered_port(data_folder) == port) return;
    const auto file = data_folder / kUiPortFile;
    const auto draft = data_folder / (std::string(kUiPortFile) + ".new");
    {
        std::ofstream out(draft, std::ios::trunc);
        out << port << '\n';
        // A failed open or write returns before the rename, so the old file keeps its port.
        if (!out.flush()) return;
    }
    // The inner block has closed the draft by now, so the complete file is what takes the old
    // one's place.
    std::error_code ignored;
    std::filesystem::rename(draft, file, ignored);
    if (ignored) std::filesystem::remove(draft, ignored);
}

} // namespace quill::app
