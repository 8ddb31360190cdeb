#pragma once

#include <filesystem>
#include <string>

#include "core/autostart.h"

namespace quill::shell::desktop {

using core::StartAtLogin;

// The XDG autostart entry: a desktop file that launches the program with the single argument "--hidden".
class XdgAutostart final : public StartAtLogin {
  public:
    XdgAutostart(std::filesystem::path entry_file, std::filesystem::path program);

    // $XDG_CONFIG_HOME/autostart/com.quillstone.desktop.desktop, with ~/.config when the variable is unset or relative.
    static std::filesystem::path default_entry_file();
    // This process's own executable.
    static std::filesystem::path current_program();

    // Throws std::runtime_error with an "Unable to ..." sentence when the file cannot be written or removed.
    void set_enabled(bool enabled) override;
    bool is_enabled() const;

    const std::filesystem::path& entry_file() const { return entry_file_; }

  private:
    std::filesystem::path entry_file_;
    std::filesystem::path program_;
};

// The text of the desktop entry; the program path is quoted and escaped for the Exec key.
std::string autostart_entry_text(const std::filesystem::path& program);

// Records the switch for tests of code that uses start at log-in.
class RecordingStartAtLogin final : public StartAtLogin {
  public:
    void set_enabled(bool enabled) override {
        enabled_ = enabled;
        ++calls_;
    }
    bool is_enabled() const { return enabled_; }
    int calls() const { return calls_; }

  private:
    bool enabled_ = false;
    int calls_ = 0;
};

} // namespace quill::shell::desktop
