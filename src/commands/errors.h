// The failures a command reports, with no dependencies, so that storage and the other lower layers can raise them
// without the command framework.
#pragma once

#include <stdexcept>

namespace quill::commands {

// A command's failure: one English sentence, shown to the user as it stands.
class UserError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An argument that could not be read; what() is the surface's whole "invalid args ..." text.
class InvalidArguments : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace quill::commands
