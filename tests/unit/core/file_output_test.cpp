#include "core/file_output.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include "temp_folder.h"

namespace quill::core {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(PendingFile, TheDestinationChangesOnlyOnCommitAndIsPrivate) {
    quill::testing::TempFolder folder;
    // The longest name a file system takes still leaves room for the temporary file's.
    for (const std::string& name : {std::string("export.csv"), std::string(255, 'n')}) {
        const fs::path destination = folder / name;
        std::ofstream(destination) << "older and longer";
        PendingFile file(destination);
        file.write("new");
        file.stream() << "er";
        EXPECT_EQ(read_text(destination), "older and longer");
        file.commit();
        EXPECT_EQ(read_text(destination), "newer");
        struct stat info {};
        ASSERT_EQ(::stat(destination.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        EXPECT_EQ(names_in(folder.path()), std::set<std::string>{name});
        fs::remove(destination);
    }
}

TEST(PendingFile, AFileDroppedUncommittedLeavesTheFolderAsItWas) {
    quill::testing::TempFolder folder;
    const fs::path earlier = folder / "chosen.txt";
    std::ofstream(earlier) << "earlier";
    const fs::path reserved = folder / "contacts-20260101-000000.csv";
    std::ofstream{reserved};
    // As when a step between creating and committing throws.
    for (const auto& [destination, is_reserved] : {std::pair{earlier, false}, std::pair{reserved, true}}) {
        try {
            PendingFile file(destination, is_reserved);
            file.write(std::string(100000, 'x'));
            throw std::runtime_error("a later step failed");
        } catch (const std::runtime_error&) {
        }
    }
    EXPECT_EQ(read_text(earlier), "earlier");
    EXPECT_EQ(names_in(folder.path()), std::set<std::string>{"chosen.txt"}); // the empty reserved name went too

    // A reserved name is kept once the export is committed there.
    std::ofstream{reserved};
    PendingFile file(reserved, true);
    file.write("email\n");
    file.commit();
    EXPECT_EQ(read_text(reserved), "email\n");

    // No file is started where none can replace the destination.
    const std::pair<fs::path, std::errc> refused[] = {
        {folder.path(), std::errc::is_a_directory}, {folder / "gone" / "x.csv", std::errc::no_such_file_or_directory}};
    for (const auto& [destination, error] : refused) {
        try {
            PendingFile refused_file(destination);
            ADD_FAILURE() << destination;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::make_error_code(error)) << destination;
        }
    }
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"chosen.txt", reserved.filename().string()}));
}

} // namespace
} // namespace quill::core
