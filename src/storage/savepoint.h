// A savepoint inside a transaction: undoes one step's writes alone when the step fails, leaving the enclosing
// transaction usable.
#pragma once

#include <string>
#include <string_view>

#include "storage/sqlite.h"

namespace quill::storage {

// Rolled back to and released unless released first. `name` is a fixed identifier of the caller, never outside
// text.
class Savepoint {
  public:
    Savepoint(Connection& connection, std::string_view name);
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    ~Savepoint();

    void release();

  private:
    Connection& connection_;
    std::string name_;
    bool released_ = false;
};

} // namespace quill::storage
