// What the domain needs of a tray icon: the count of sending campaigns. The desktop shell implements it; a
// headless program has none.
#pragma once

#include <cstdint>

namespace quill::core {

class TrayStatus {
  public:
    virtual ~TrayStatus() = default;
    // Any thread; never blocks and never fails: a tray that cannot be updated is left as it is.
    virtual void show_sending_count(std::int64_t count) = 0;
};

} // namespace quill::core
