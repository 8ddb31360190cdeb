// Records the SQL that the program runs, as SQLite sees it: every connection opened after install() reports each
// statement it starts, with its parameters written in as literals.
#pragma once

#include <string>
#include <vector>

namespace bench {

class SqlCapture {
  public:
    // Call before the program opens its first connection.
    static void install();
    // Statements started on any connection between begin() and end(), in order.
    static void begin();
    static std::vector<std::string> end();
};

} // namespace bench
