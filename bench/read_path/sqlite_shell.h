// One sqlite3 shell process on a database file, kept open across runs like the program's own connection could be.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace bench {

class SqliteShell {
  public:
    explicit SqliteShell(const std::filesystem::path& database);
    ~SqliteShell();
    SqliteShell(const SqliteShell&) = delete;
    SqliteShell& operator=(const SqliteShell&) = delete;

    // Runs the script with its rows written (in the shell's JSON mode) to /dev/null; returns once it is done.
    void run_quietly(const std::string& script);
    // Runs the script and gives what it printed.
    std::string run(const std::string& script);

  private:
    std::string read_until_marker();

    pid_t pid_ = -1;
    int to_shell_ = -1;
    int from_shell_ = -1;
    std::string pending_;
};

} // namespace bench
