// The bridge's failures: short codes beginning "quil.", answered as the whole error text and never put into a
// sentence, so that the sibling product and the settings tab can tell them apart.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace quill::bridge {

inline constexpr std::string_view kAuthorization = "quil.authorization";
inline constexpr std::string_view kBusy = "quil.busy";
inline constexpr std::string_view kConsent = "quil.consent";
inline constexpr std::string_view kCredential = "quil.credential";
inline constexpr std::string_view kIdentity = "quil.identity";
inline constexpr std::string_view kInvalid = "quil.invalid";
inline constexpr std::string_view kLimit = "quil.limit";
inline constexpr std::string_view kPort = "quil.port";
inline constexpr std::string_view kReplay = "quil.replay";
inline constexpr std::string_view kScope = "quil.scope";
inline constexpr std::string_view kStorage = "quil.storage";
inline constexpr std::string_view kUnavailable = "quil.unavailable";
inline constexpr std::string_view kVersion = "quil.version";

// Carries one of the codes above; what() is the code.
class BridgeError : public std::runtime_error {
  public:
    explicit BridgeError(std::string_view code) : std::runtime_error(std::string(code)) {}
    std::string code() const { return what(); }
};

[[noreturn]] inline void fail(std::string_view code) {
    throw BridgeError(code);
}

} // namespace quill::bridge
