// Opening web links outside the program, in the user's default browser.
#pragma once

#include <string>
#include <string_view>

namespace quill::core {

// Hands an address to the desktop's link handler.
class UrlOpener {
  public:
    virtual ~UrlOpener() = default;
    // Throws commands::UserError when the handler cannot be started.
    virtual void open(const std::string &url) = 0;
};

// Starts the handler program with the address as its one argument (no shell) and does not wait for it: some
// handlers stay until the browser they started exits.
class SystemUrlOpener : public UrlOpener {
  public:
    explicit SystemUrlOpener(std::string program = "xdg-open") : program_(std::move(program)) {}
    void open(const std::string &url) override;

  private:
    std::string program_;
};

// The trimmed address when it is a plain http or https link; throws commands::UserError otherwise.
std::string validate_external_url(std::string_view url);

// Validates the address and hands the trimmed text, as typed, to the opener.
void open_external_url(std::string_view url, UrlOpener &opener);

} // namespace quill::core
