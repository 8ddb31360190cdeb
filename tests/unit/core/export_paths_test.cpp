#include "core/export_paths.h"

#include <fstream>

#include <gtest/gtest.h>

#include "commands/command_table.h"
#include "schema_listing.h"
#include "temp_folder.h"

namespace quill::core {
namespace {

namespace fs = std::filesystem;

AppState state_at(const fs::path& database) {
    AppState state;
    state.database_path = database;
    return state;
}

std::string resolve_text(const AppState& state, const std::optional<std::string>& chosen,
                         const std::string& name = "contacts-20260101-000000.csv", const std::string& ext = "csv") {
    try {
        const auto destination = resolve_export_path(state, chosen, name, ext);
        EXPECT_FALSE(destination.reserved) << "a chosen path holds no reserved name";
        return destination.path.string();
    } catch (const commands::UserError& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(ExportPaths, ChosenPathGetsAnExtensionOnlyWhenItHasNone) {
    quill::testing::TempFolder dir;
    const AppState state = state_at(dir.path() / "data" / "quillstone.sqlite3");
    const std::string d = dir.path().string();
    const std::pair<std::string, std::string> cases[] = {
        {d + "/contacts", d + "/contacts.csv"},
        {d + "/contacts.txt", d + "/contacts.txt"},
        {d + "/list.dat", d + "/list.dat"},
        {d + "/name.", d + "/name."},
        {d + "/.data", d + "/.data.csv"},
        {d + "/gone/contacts", "error: The selected export folder no longer exists."},
        {"contacts.csv", "error: The selected export folder no longer exists."},
        {"/", "error: Choose a valid export destination."},
        {d + "/", "error: Choose a valid export destination."},
    };
    for (const auto& [chosen, expected] : cases)
        EXPECT_EQ(resolve_text(state, chosen), expected) << chosen;
    EXPECT_FALSE(fs::exists(dir.path() / "gone"));
    EXPECT_FALSE(fs::exists(dir.path() / "data"));         // a chosen path creates no default folder
    EXPECT_FALSE(fs::exists(dir.path() / "contacts.csv")); // nor a file
}

TEST(ExportPaths, DefaultFolderBesideTheDatabaseWithoutOverwriting) {
    quill::testing::TempFolder dir;
    const AppState state = state_at(dir.path() / "data" / "quillstone.sqlite3");
    const fs::path exports = dir.path() / "data" / "exports";
    for (const auto& chosen :
         {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{" \t "}}) {
        const auto destination = resolve_export_path(state, chosen, "quillstone-contact-template.csv", "csv");
        EXPECT_EQ(destination.path.parent_path(), exports);
        EXPECT_TRUE(destination.reserved);
        EXPECT_TRUE(fs::exists(destination.path));
    }
    // Three exports with one default name in one second: three files, the first kept as it was.
    EXPECT_TRUE(fs::exists(exports / "quillstone-contact-template.csv"));
    EXPECT_TRUE(fs::exists(exports / "quillstone-contact-template-2.csv"));
    EXPECT_TRUE(fs::exists(exports / "quillstone-contact-template-3.csv"));
    EXPECT_EQ(resolve_export_path(state, std::nullopt, "Spring-20260101-000000-report.xlsx", "xlsx").path.filename(),
              "Spring-20260101-000000-report.xlsx");
    EXPECT_EQ(resolve_export_path(state, std::nullopt, "Spring-20260101-000000-report.xlsx", "xlsx").path.filename(),
              "Spring-20260101-000000-report-2.xlsx");
}

TEST(ExportPaths, DefaultFolderThatCannotBeCreated) {
    quill::testing::TempFolder dir;
    std::ofstream(dir.path() / "file") << "x";
    const AppState state = state_at(dir.path() / "file" / "quillstone.sqlite3");
    EXPECT_EQ(resolve_text(state, std::nullopt).rfind("error: Unable to create the export folder: ", 0), 0u);
    const AppState blocked = state_at(dir.path() / "quillstone.sqlite3");
    std::ofstream(dir.path() / "exports") << "x";
    EXPECT_EQ(resolve_text(blocked, std::nullopt).rfind("error: Unable to create the export folder: ", 0), 0u);
}

std::string suggestion(const AppState& state, const std::string& name) {
    try {
        return suggest_export_path(state, name);
    } catch (const commands::UserError& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(ExportPaths, SuggestionIsAFreeNameInTheExportFolderThatAChosenPathAccepts) {
    quill::testing::TempFolder dir;
    const fs::path data = dir.path() / "My data" / "Données 数据";
    const AppState state = state_at(data / "quillstone.sqlite3");
    const fs::path exports = data / "exports";
    // The folder is made on demand with its missing parents; the name is offered, not reserved.
    const std::string offered = suggestion(state, "December offer-report.xlsx");
    EXPECT_EQ(offered, (exports / "December offer-report.xlsx").string());
    EXPECT_TRUE(fs::is_directory(exports));
    EXPECT_FALSE(fs::exists(offered));
    EXPECT_EQ(resolve_text(state, offered, "x.xlsx", "xlsx"), offered);

    // A taken name, a dangling link among them, gets a counter before its extension.
    std::ofstream(offered) << "earlier";
    fs::create_symlink(dir.path() / "nowhere", exports / "December offer-report-2.xlsx");
    EXPECT_EQ(suggestion(state, "December offer-report.xlsx"), (exports / "December offer-report-3.xlsx").string());
    std::ofstream(exports / "notes") << "x";
    EXPECT_EQ(suggestion(state, "notes"), (exports / "notes-2").string());

    // A name that names no file of its own gets one of ours, still in the export folder.
    const std::string bad_names[] = {"", ".", "..", "../x.csv", "a/b.csv", std::string("a\0b.csv", 7)};
    for (const auto& bad : bad_names)
        EXPECT_EQ(suggestion(state, bad), (exports / "export").string()) << bad;
    const AppState blocked = state_at(dir.path() / "quillstone.sqlite3");
    std::ofstream(dir.path() / "exports") << "x";
    EXPECT_EQ(suggestion(blocked, "a.csv").rfind("error: Unable to create the export folder: ", 0), 0u);
}

TEST(ExportPaths, NamesAndTimeStamps) {
    EXPECT_EQ(sanitize_export_name("Spring sale: 2026!"), "Spring-sale--2026");
    EXPECT_EQ(sanitize_export_name("?!*"), "");
    EXPECT_EQ(sanitize_export_name("Été_2"), "t-_2");
    using namespace std::chrono;
    const auto when = sys_days{year{2026} / 3 / 4} + hours{5} + minutes{6} + seconds{7};
    EXPECT_EQ(export_time_stamp(when), "20260304-050607");
}

} // namespace
} // namespace quill::core
