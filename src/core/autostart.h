// Start at log-in: the desktop session's launch entry that starts the program hidden ("--hidden") when the user
// logs in. The desktop shell provides it and registers it as a shared value of the command table; the settings
// commands only switch it.
#pragma once

namespace quill::core {

class StartAtLogin {
  public:
    virtual ~StartAtLogin() = default;

    // Creates (or rewrites) the launch entry when `enabled`, removes it otherwise. Both are idempotent: removing
    // an entry that is not there succeeds. A failure throws std::exception whose what() describes it.
    virtual void set_enabled(bool enabled) = 0;
};

} // namespace quill::core
