// The program as a user starts it: a process with its own XDG folders, driven over its UI server.
#include "program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "storage/database.h"

namespace {

using namespace quill::it;

TEST(Program, StartsHeadlessServesThePageAndAnswersCommandsUntilExit) {
    ProgramFolder temp;
    Program program({"--headless"}, temp.path() / "data", temp.path() / "run");
    const auto line = program.wait_line("Quillstone is running at ");
    ASSERT_TRUE(line) << program.stderr_text();
    const Address address = parse_address(*line);
    EXPECT_EQ(address.token.size(), 64u);

    // The page itself holds no data and needs no secret; the secret never becomes a cookie.
    httplib::Client browser("127.0.0.1", address.port);
    auto page = browser.Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<title>Quillstone</title>"), std::string::npos);
    EXPECT_FALSE(page->has_header("Set-Cookie"));
    EXPECT_EQ(browser.Get("/events")->status, 401);

    auto status = call(address, "runtime_status");
    ASSERT_TRUE(status);
    ASSERT_EQ(status->status, 200) << status->body;
    const auto json = nlohmann::json::parse(status->body);
    EXPECT_EQ(json.at("appVersion"), "2.3.5");
    EXPECT_EQ(json.at("platform"), "linux");
    EXPECT_EQ(json.at("dataPath"), (temp.path() / "data" / "com.quillstone.desktop" / "quillstone.sqlite3").string());
    EXPECT_TRUE(fs::exists(temp.path() / "data" / "com.quillstone.desktop" / "quillstone.sqlite3"));

    auto unknown = call(address, "no_such_command");
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(unknown->body, "\"Command no_such_command not found\"");

    // Without a window the page is told to use its own dialogs; the theme has nothing to change.
    auto dialog = call(address, "shell_save_dialog", R"({"suggestedName":"contacts.csv","extensions":["csv"]})");
    EXPECT_EQ(dialog->status, 400);
    EXPECT_EQ(dialog->body, "\"No native dialog is available.\"");
    auto theme = call(address, "shell_set_theme", R"({"theme":"dark"})");
    EXPECT_EQ(theme->status, 200);
    EXPECT_EQ(theme->body, "null");

    call(address, "exit_app");
    EXPECT_EQ(program.wait_exit(), 0);
}

TEST(Program, ASecondStartHandsItsArgumentsToTheFirstAndEndsWithZero) {
    ProgramFolder temp;
    Program first({"--headless"}, temp.path() / "data", temp.path() / "run");
    ASSERT_TRUE(first.wait_line("Quillstone is running at ")) << first.stderr_text();

    // The request path is relative: the running process takes it against the second start's folder, here the
    // approved folder of sibling requests in the runtime folder.
    const fs::path caller = temp.path() / "run" / "vantrell-quillstone";
    fs::create_directories(caller);
    fs::permissions(caller, fs::perms::owner_all);
    std::ofstream(caller / "request.json") << R"({"version":2,"requestId":"handed-1","action":"status"})";
    Program second({"--vantrell-integration", "request.json"}, temp.path() / "data", temp.path() / "run", caller);
    EXPECT_EQ(second.wait_exit(), 0);
    EXPECT_EQ(second.stdout_rest(), "");

    const fs::path response = caller / "request.response.json";
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(response) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    std::ifstream in(response);
    const std::string answer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(answer.find(R"("requestId":"handed-1")"), std::string::npos) << answer << first.stderr_text();

    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait_exit(), 0);
}

// A clean exit, however asked for, closes every database connection: SQLite then folds its log into the database
// file and removes the -wal and -shm files, so that the file alone, copied elsewhere, holds everything.
TEST(Program, ACleanExitLeavesTheDatabaseAsOneWholeFile) {
    struct Case {
        const char* name;
        int signal; // 0: the exit_app command
    };
    for (const Case c : {Case{"SIGINT", SIGINT}, Case{"SIGTERM", SIGTERM}, Case{"exit_app", 0}}) {
        SCOPED_TRACE(c.name);
        ProgramFolder temp;
        const fs::path folder = temp.path() / "data" / "com.quillstone.desktop";
        Program program({"--headless"}, temp.path() / "data", temp.path() / "run");
        const auto line = program.wait_line("Quillstone is running at ");
        ASSERT_TRUE(line) << program.stderr_text();
        const Address address = parse_address(*line);
        // A change, and reads on the reader threads beside it, so that several connections are open.
        auto created = call(address, "create_email_list", R"({"input":{"name":"Kept","purpose":""}})");
        ASSERT_TRUE(created);
        ASSERT_EQ(created->status, 200) << created->body;
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(call(address, "list_email_lists")->status, 200);
        ASSERT_TRUE(fs::exists(folder / "quillstone.sqlite3-wal"));

        if (c.signal)
            ::kill(program.pid(), c.signal);
        else
            call(address, "exit_app");
        ASSERT_EQ(program.wait_exit(), 0) << program.stderr_text();
        std::vector<std::string> database_files;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("quillstone.sqlite3"))
                database_files.push_back(entry.path().filename().string());
        EXPECT_EQ(database_files, std::vector<std::string>{"quillstone.sqlite3"});

        const fs::path copy = temp.path() / "copy.sqlite3";
        fs::copy_file(folder / "quillstone.sqlite3", copy);
        auto db = quill::storage::open_database(copy);
        auto check = db.prepare("PRAGMA integrity_check");
        ASSERT_TRUE(check.step());
        EXPECT_EQ(check.column<std::string>(0), "ok");
        auto kept = db.prepare("SELECT COUNT(*) FROM email_lists WHERE name = 'Kept'");
        ASSERT_TRUE(kept.step());
        EXPECT_EQ(kept.column<std::int64_t>(0), 1);
    }
    quill::storage::close_idle_connections();
}

// A second log-in session of the same user has another runtime folder, so the first program's socket is out of its
// reach: the data folder's own lock keeps the second from running on the same database.
TEST(Program, AStartFromAnotherSessionOnTheSameDataEndsWithOneAndChangesNothing) {
    ProgramFolder temp;
    Program first({"--headless"}, temp.path() / "data", temp.path() / "run");
    const auto line = first.wait_line("Quillstone is running at ");
    ASSERT_TRUE(line) << first.stderr_text();
    const fs::path data = temp.path() / "data" / "com.quillstone.desktop";
    const fs::path other_session = temp.path() / "run-2";
    fs::create_directories(other_session);
    fs::permissions(other_session, fs::perms::owner_all);
    const auto before = folder_state(data);

    Program second({"--headless"}, temp.path() / "data", other_session);
    EXPECT_EQ(second.wait_exit(), 1);
    EXPECT_EQ(second.stdout_rest(), "");
    EXPECT_EQ(second.stderr_text(), "Quillstone is already running in another session of this user.\n");
    EXPECT_EQ(folder_state(data), before);
    const auto status = call(parse_address(*line), "runtime_status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);

    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait_exit(), 0);
    // Once the first has ended, the other session's start runs.
    Program third({"--headless"}, temp.path() / "data", other_session);
    EXPECT_TRUE(third.wait_line("Quillstone is running at ")) << third.stderr_text();
    ::kill(third.pid(), SIGTERM);
    EXPECT_EQ(third.wait_exit(), 0);
}

// Headless, nothing but the printed address shows the page, so a second start prints it too.
TEST(Program, ASecondHeadlessStartPrintsTheRunningAddress) {
    ProgramFolder temp;
    Program first({"--headless"}, temp.path() / "data", temp.path() / "run");
    const auto line = first.wait_line("Quillstone is running at ");
    ASSERT_TRUE(line) << first.stderr_text();
    const std::string address = line->substr(line->find("http://"));

    Program second({"--headless"}, temp.path() / "data", temp.path() / "run");
    EXPECT_EQ(second.wait_exit(), 0);
    EXPECT_EQ(second.stdout_rest(), "Quillstone is already running at " + address + "\n");

    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait_exit(), 0);
}

// Saving the settings switches the XDG autostart entry, headless as well: it is only a file.
TEST(Program, StartAtLoginWritesAndRemovesTheAutostartEntry) {
    ProgramFolder temp;
    Program program({"--headless"}, temp.path() / "data", temp.path() / "run");
    const auto line = program.wait_line("Quillstone is running at ");
    ASSERT_TRUE(line) << program.stderr_text();
    const Address address = parse_address(*line);
    const fs::path entry = temp.path() / "config" / "autostart" / "com.quillstone.desktop.desktop";

    auto current = call(address, "get_settings");
    ASSERT_TRUE(current);
    ASSERT_EQ(current->status, 200) << current->body;
    nlohmann::json settings = nlohmann::json::parse(current->body);
    settings["clearAiApiKey"] = false;
    settings["clearGoogleAnalyticsCredentials"] = false;
    for (const bool on : {true, true, false, false}) {
        settings["startAtLogin"] = on;
        auto saved = call(address, "save_settings", nlohmann::json{{"settings", settings}}.dump());
        ASSERT_TRUE(saved);
        ASSERT_EQ(saved->status, 200) << saved->body;
        EXPECT_EQ(nlohmann::json::parse(saved->body).at("startAtLogin"), on);
        EXPECT_EQ(fs::exists(entry), on);
    }
    settings["startAtLogin"] = true;
    call(address, "save_settings", nlohmann::json{{"settings", settings}}.dump());
    std::ifstream file(entry);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Exec=\"" + fs::canonical(QUILLSTONE_BINARY).string() + "\" --hidden\n"), std::string::npos)
        << text;

    call(address, "exit_app");
    EXPECT_EQ(program.wait_exit(), 0);
}

TEST(Program, SetupFailuresEndWith101AndTheSentence) {
    ProgramFolder temp;
    std::ofstream(temp.path() / "plain-file") << "not a folder";
    const fs::path broken = temp.path() / "broken";
    fs::create_directories(broken / "com.quillstone.desktop");
    std::ofstream(broken / "com.quillstone.desktop" / "quillstone.sqlite3") << std::string(4096, 'x');

    struct Case {
        fs::path data_home;
        std::string starts;
    };
    const Case cases[] = {
        {temp.path() / "plain-file" / "data", "Failed to setup app: Unable to create Quillstone data directory: "},
        {broken, "Failed to setup app: Unable to "},
    };
    for (const Case& c : cases) {
        Program program({"--headless"}, c.data_home, temp.path() / "run");
        EXPECT_EQ(program.wait_exit(), 101) << c.data_home;
        // A line saying the folder was made private may come first.
        const std::string errors = program.stderr_text();
        EXPECT_TRUE(errors.starts_with(c.starts) || errors.find("\n" + c.starts) != std::string::npos) << errors;
        EXPECT_EQ(program.stdout_rest(), "");
    }
}

} // namespace

namespace {

// A listening socket on 127.0.0.1:port, as another program holding the port would have.
class PortSquatter {
  public:
    explicit PortSquatter(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        // The program's last connections may linger on the port in TIME_WAIT; the program binds the same way.
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 1) == 0;
    }
    ~PortSquatter() { ::close(fd_); }
    PortSquatter(const PortSquatter&) = delete;
    PortSquatter& operator=(const PortSquatter&) = delete;
    bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

int start_and_exit(ProgramFolder& temp) {
    Program program({"--headless"}, temp.path() / "data", temp.path() / "run");
    const auto line = program.wait_line("Quillstone is running at ");
    if (!line) {
        ADD_FAILURE() << program.stderr_text();
        return 0;
    }
    const Address address = parse_address(*line);
    EXPECT_EQ(call(address, "runtime_status")->status, 200);
    call(address, "exit_app");
    EXPECT_EQ(program.wait_exit(), 0);
    return address.port;
}

} // namespace

// The page keeps its layout and colours per origin, so a new start serves it on the port of the last one; a port
// that another program took meanwhile gives way to a fresh one.
TEST(Program, ServesEachStartOnThePortOfTheLastWhileItIsFree) {
    ProgramFolder temp;
    const int first = start_and_exit(temp);
    ASSERT_GT(first, 0);
    EXPECT_EQ(start_and_exit(temp), first);

    PortSquatter squatter(first);
    ASSERT_TRUE(squatter.bound());
    const int moved = start_and_exit(temp);
    EXPECT_GT(moved, 0);
    EXPECT_NE(moved, first);
}

// The window's libraries come with the desktop module, which a headless start never loads.
TEST(Program, AHeadlessStartMapsNoDesktopLibraries) {
    ProgramFolder temp;
    Program program({"--headless"}, temp.path() / "data", temp.path() / "run");
    ASSERT_TRUE(program.wait_line("Quillstone is running at ")) << program.stderr_text();
    std::ifstream maps("/proc/" + std::to_string(program.pid()) + "/maps");
    ASSERT_TRUE(maps);
    for (std::string line; std::getline(maps, line);) {
        for (const char* library : {"libgtk-3", "libwebkit2gtk", "libayatana-appindicator", "quillstone-desktop"})
            EXPECT_EQ(line.find(library), std::string::npos) << line;
    }
}
