/*
 * Switches start at log-in on or off by writing or removing a desktop entry in the autostart
 * directory. The file itself is the only state: is_enabled looks for it, and set_enabled builds
 * its text from the program path and replaces it as a whole. Failures in writing, removing or
 * finding the program's path end in fail, which throws one sentence.
 */
#include "shell/desktop/autostart.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace quill::shell::desktop {
namespace fs = std::filesystem;

namespace {

constexpr const char* kEntryName = "com.quillstone.desktop.desktop";

// One argument of an Exec key: double-quoted with the reserved characters escaped, then the string-value escape
// of backslashes applied on top, as desktop entries require; '%' is doubled so it is not read as a field code.
std::string quote_exec_argument(const std::string& argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // A second pass, because its backslashes must also double those the first one added: a$b
    // becomes "a\$b" and then "a\\$b", and one backslash in the path ends up as four.
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '%')
            escaped += "%%";
        else
            escaped += c;
    }
    return escaped;
}

[[noreturn]] void fail(const std::string& action, const std::string& cause) {
    throw std::runtime_error("Unable to " + action + ": " + cause + ".");
}

} // namespace

std::string autostart_entry_text(const fs::path& program) {
    const std::string path = program.string();
    // A line break would end the Exec line early and turn the rest of the path into a line of its
    // own.
    if (path.find_first_of("\n\r") != std::string::npos)
        fail("switch on start at log-in", "the program's path contains a line break");
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillstone\n"
           "Comment=Consent-based bulk email campaign desktop application\n"
           "Exec=" +
           quote_exec_argument(path) +
           " --hidden\n"
           "Icon=com.quillstone.desktop\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

XdgAutostart::XdgAutostart(fs::path entry_file, fs::path program)
    : entry_file_(std::move(entry_file)), program_(std::move(program)) {}

fs::path XdgAutostart::default_entry_file() {
    fs::path config;
    // An unset, empty or relative value falls through to HOME; if that is unset or empty too, the
    // directory is /.config.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = fs::path(home && *home ? home : "/") / ".config";
    }
    return config / "autostart" / kEntryName;
}

fs::path XdgAutostart::current_program() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) fail("find the program's own path", ec.message());
    return self;
}

// Tests only that a regular file is there, not what it says; an error while looking counts as
// disabled.
bool XdgAutostart::is_enabled() const {
    std::error_code ec;
    return fs::is_regular_file(entry_file_, ec);
}

void XdgAutostart::set_enabled(bool enabled) {
    std::error_code ec;
    if (!enabled) {
        // Removing a file that is not there sets no error, so switching off twice is fine.
        fs::remove(entry_file_, ec);
        if (ec) fail("switch off start at log-in", ec.message());
        return;
    }
    const std::string text = autostart_entry_text(program_);
    fs::create_directories(entry_file_.parent_path(), ec);
    if (ec) fail("switch on start at log-in", ec.message());
    // Written beside the entry and renamed over it, so a session starting meanwhile never reads half a file.
    const fs::path temp = entry_file_.string() + ".tmp-" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed before the check, since buffered text may fail only when flushed, and the
        // destructor would not report that.
        out.close();
        if (!out) {
            const std::string cause = std::strerror(errno);
            fs::remove(temp, ec);
            fail("switch on start at log-in", cause);
        }
    }
    fs::rename(temp, entry_file_, ec);
    if (ec) {
        // Copied first, because the removal below reuses `ec` and would overwrite the reason the
        // rename failed.
        const std::string cause = ec.message();
        fs::remove(temp, ec);
        fail("switch on start at log-in", cause);
    }
}

} // namespace quill::shell::desktop
