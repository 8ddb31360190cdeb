// What the domain needs of desktop notifications. The desktop shell implements it over the session bus.
#pragma once

#include <string>

namespace quill::core {

// Both texts are plain; the shell escapes the body for a notification server that reads markup.
struct Notice {
    std::string title;
    std::string body;
};

class Notifier {
  public:
    virtual ~Notifier() = default;
    // Never blocks and never fails: without a notification service the notice is dropped.
    virtual void notify(const Notice& notice) = 0;
};

} // namespace quill::core
