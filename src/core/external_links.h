// Opening web links outside the program, in the user's default browser.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quill::core {

// Hands an address to the desktop's link handler.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Throws commands::UserError when the address could not be handed over.
    virtual void open(const std::string& url) = 0;
};

// Starts the handler program with the address as its one argument (no shell) and waits a bounded time for its
// exit status: xdg-open hands the address over and ends at once, and its non-zero status is the only sign that
// nothing could open the address. Some handlers stay until the browser they started exits, so one still running
// after the wait is taken as opened and is reaped in the background. A zero wait never waits.
class SystemUrlOpener : public UrlOpener {
  public:
    static constexpr std::chrono::milliseconds kDefaultWait{3000};

    explicit SystemUrlOpener(std::string program = "xdg-open", std::chrono::milliseconds wait = kDefaultWait)
        : program_(std::move(program)), wait_(wait) {}
    // Throws commands::UserError when the handler cannot be started or reports that it could not open the address.
    void open(const std::string& url) override;

  private:
    std::string program_;
    std::chrono::milliseconds wait_;
};

// The trimmed address when it is a plain http or https link; throws commands::UserError otherwise.
std::string validate_external_url(std::string_view url);

// Validates the address and hands the trimmed text, as typed, to the opener.
void open_external_url(std::string_view url, UrlOpener& opener);

} // namespace quill::core
