// "--help" and "--version" as a user types them: printed and ended before the program sets anything up.
#include "program.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "version.h"

namespace {

using namespace quill::it;

struct InfoFlag {
    std::string flag;
    bool help;
};

const InfoFlag kInfoFlags[] = {{"--help", true}, {"-h", true}, {"--version", false}, {"-V", false}};

// What the flag must print, and nothing else: a usage naming each argument, or the version line.
void expect_answer(const InfoFlag& info, const std::string& out) {
    if (!info.help) {
        EXPECT_EQ(out, "Quillstone " + std::string(quill::kAppVersion) + "\n");
        return;
    }
    EXPECT_TRUE(out.starts_with("Usage: quillstone ")) << out;
    for (const char* argument : {"--hidden", "--headless", "--vantrell-integration FILE", "--help", "--version"})
        EXPECT_NE(out.find(argument), std::string::npos) << argument << " missing from:\n" << out;
    EXPECT_NE(out.find("Any other argument is ignored."), std::string::npos) << out;
}

// Every entry under `folder`, as paths relative to it.
std::vector<std::string> everything_under(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CommandLine, HelpAndVersionMakeNoFolderAndStartNoServer) {
    for (const InfoFlag& info : kInfoFlags) {
        ProgramFolder temp;
        // Beside the flag, arguments that would otherwise start the program in a mode of its own.
        Program program({"--headless", info.flag, "--hidden"}, temp.path() / "data", temp.path() / "run");
        EXPECT_EQ(program.wait_exit(), 0) << info.flag;
        expect_answer(info, program.stdout_rest());
        EXPECT_EQ(program.stderr_text(), "") << info.flag;
        // Only the runtime and temporary folders that the test itself made, both empty: no data folder, no
        // instance folder or socket, no lock, no configuration.
        EXPECT_EQ(everything_under(temp.path()), (std::vector<std::string>{"run", "tmp"})) << info.flag;
    }
}

TEST(CommandLine, HelpAndVersionLeaveARunningProgramAlone) {
    ProgramFolder temp;
    Program first({"--headless"}, temp.path() / "data", temp.path() / "run");
    const auto line = first.wait_line("Quillstone is running at ");
    ASSERT_TRUE(line) << first.stderr_text();
    const fs::path data = temp.path() / "data" / "com.quillstone.desktop";
    const auto data_before = folder_state(data);
    const auto runtime_before = everything_under(temp.path() / "run");

    for (const InfoFlag& info : kInfoFlags) {
        // A hand-over would be answered with the running program's address and its launch secret.
        Program second({info.flag}, temp.path() / "data", temp.path() / "run");
        EXPECT_EQ(second.wait_exit(), 0) << info.flag;
        expect_answer(info, second.stdout_rest());
        EXPECT_EQ(second.stderr_text(), "") << info.flag;
    }
    EXPECT_EQ(folder_state(data), data_before);
    EXPECT_EQ(everything_under(temp.path() / "run"), runtime_before);

    const auto status = call(parse_address(*line), "runtime_status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->status, 200);
    ::kill(first.pid(), SIGTERM);
    EXPECT_EQ(first.wait_exit(), 0);
}

// The other arguments keep their meaning: a near miss of a flag is ignored like any unknown argument, so the
// program starts as usual.
TEST(CommandLine, ANearMissOfHelpOrVersionStartsTheProgram) {
    ProgramFolder temp;
    Program program({"--headless", "--Help", "-v", "--version=1", "--unknown"}, temp.path() / "data",
                    temp.path() / "run");
    const auto line = program.wait_line("Quillstone is running at ");
    ASSERT_TRUE(line) << program.stderr_text();
    EXPECT_TRUE(fs::exists(temp.path() / "data" / "com.quillstone.desktop" / "quillstone.sqlite3"));
    call(parse_address(*line), "exit_app");
    EXPECT_EQ(program.wait_exit(), 0);
}

} // namespace
