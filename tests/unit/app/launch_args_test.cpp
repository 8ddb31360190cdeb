#include "app/launch_args.h"

#include <gtest/gtest.h>

namespace quill::app {
namespace {

using Args = std::vector<std::string>;

TEST(LaunchArgs, HiddenIsAWholeCaseSensitiveArgumentAnywhere) {
    struct Case {
        Args args;
        bool hidden;
    };
    const Case cases[] = {
        {{"quillstone", "--hidden"}, true},
        {{"quillstone", "--x", "--hidden", "y"}, true},
        {{"--hidden"}, true}, // the program path takes part in the search
        {{"quillstone", "--Hidden"}, false},
        {{"quillstone", "x--hidden"}, false},
        {{"quillstone", "--hidden "}, false},
        {{"quillstone", "--hidden=1"}, false},
        {{"quillstone"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(has_argument(c.args, kHiddenFlag), c.hidden) << ::testing::PrintToString(c.args);
}

TEST(LaunchArgs, RequestPathFollowsTheFirstRequestFlag) {
    const std::filesystem::path cwd = "/home/u/projects";
    struct Case {
        Args args;
        std::optional<std::filesystem::path> path;
    };
    const Case cases[] = {
        {{"q", "--vantrell-integration", "/tmp/r.json"}, "/tmp/r.json"},
        {{"q", "--vantrell-integration", "r.json"}, "/home/u/projects/r.json"},
        {{"q", "--vantrell-integration", "../r.json", "--hidden"}, "/home/u/projects/../r.json"},
        {{"q", "--vantrell-integration", "a", "--vantrell-integration", "b"}, "/home/u/projects/a"},
        {{"q", "--vantrell-integration"}, std::nullopt},                            // last: no request
        {{"q", "--vantrell-integration", "--hidden"}, "/home/u/projects/--hidden"}, // taken as a path
        {{"q", "--vantrell-integration", ""}, std::nullopt},
        {{"q", "--Vantrell-integration", "/tmp/r.json"}, std::nullopt},
        {{"q", "/tmp/r.json"}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_request_path(c.args, cwd), c.path) << ::testing::PrintToString(c.args);
}

TEST(LaunchArgs, HelpAndVersionAreWholeFlagsAndTheFirstCounts) {
    using enum InfoRequest;
    struct Case {
        Args args;
        InfoRequest request;
    };
    const Case cases[] = {
        {{"q", "--help"}, help},
        {{"q", "-h"}, help},
        {{"q", "--version"}, version},
        {{"q", "-V"}, version},
        {{"q", "--hidden", "x", "-V"}, version},
        {{"q", "-V", "--help"}, version},
        {{"q", "--help", "--version"}, help},
        {{"q", "--Help"}, none},
        {{"q", "-H"}, none},
        {{"q", "-v"}, none},
        {{"q", "--help=x"}, none},
        {{"q", "--version "}, none},
        {{"q", "-hV"}, none},
        {{"q"}, none},
        // A request path is a file name, even one spelt like a flag; a later flag still counts.
        {{"q", "--vantrell-integration", "--help"}, none},
        {{"q", "--vantrell-integration", "-V", "--help"}, help},
        {{"q", "--vantrell-integration"}, none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_info_request(c.args), c.request) << ::testing::PrintToString(c.args);
}

} // namespace
} // namespace quill::app
