/*
 * Exports campaign reports as Excel workbooks and checks them by reading the files back with a
 * separate Python script, so the writer is not tested against itself. The fixture fills the
 * database with one campaign that has two deliveries and an unsubscribe, and one that has none.
 * Tests then cover the cells of both sheets, the choice of file name, failures that must leave no
 * file behind, and the shortening of texts too long for a cell. The last test calls the shortening
 * function directly, without a database.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>

#include "campaigns/commands.h"
#include "campaigns/report_workbook.h"
#include "core/text.h"
#include "database_command_test.h"

namespace quill::campaigns {
namespace {

// The workbook as Python's zip and XML readers see it (tests/support/read_xlsx.py).
nlohmann::json read_workbook(const std::filesystem::path& path) {
    // The single quotes keep a path with spaces together as one shell argument.
    const std::string command = std::string("python3 '") + QUILL_XLSX_READER + "' '" + path.string() + "'";
    // The deleter closes the pipe on every way out, also when parsing throws, and waits for the
    // script to end.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) throw std::runtime_error("cannot run the workbook reader");
    std::string out;
    char buffer[4096];
    // A read of zero bytes ends the loop. The buffer has no terminator, so the append must be
    // given the count.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get()))
        out.append(buffer, n);
    // A script that stops without printing JSON makes this throw, which fails the test.
    return nlohmann::json::parse(out);
}

// Gives a text cell in the form the reader reports, kind first and value second, so that the text
// "0" and the number 0 do not compare equal.
nlohmann::json text(const std::string& value) {
    return nlohmann::json::array({"text", value});
}

class ReportExport : public testing::DatabaseCommandTest {
  protected:
    void SetUp() override {
        DatabaseCommandTest::SetUp();
        register_commands(table_);
        // Delivery 10 was never attempted and has no account, while delivery 11 has a value in
        // every column; together they cover blank and filled cells. Rows come after the rows they
        // refer to, as enforced foreign keys require.
        sql(R"(
INSERT INTO email_lists (id, name) VALUES (1, 'All');
INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient)
    VALUES (5, 'Main', 'smtp.example.com', 587, 'starttls', 'u', 'a@example.com', 'a@example.com');
INSERT INTO contacts (id, email, consent_source) VALUES (1, 'a@example.org', 'form'), (2, 'b@example.org', 'form');
INSERT INTO campaigns (id, name, subject, list_id) VALUES (1, 'Spring sale!', 's', 1), (2, 'Été 2026 / Offre', 's', 1);
INSERT INTO deliveries (id, campaign_id, contact_id, smtp_account_id, status, attempt_count, provider_response,
                        error_category, queued_at, sent_at, next_attempt_at, updated_at) VALUES
    (10, 1, 1, NULL, 'pending', 0, '', '', '2026-03-05 10:00:00', NULL, NULL, '2026-03-05 10:00:00'),
    (11, 1, 2, 5, 'retrying', 2, 'SMTP delivery failed: 451 later', 'transient_smtp', '2026-03-05 10:00:00',
        '2026-03-05 10:01:00', '2026-03-05 10:20:00', '2026-03-05 10:05:00');
INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at) VALUES (1, 5, 1, '2026-03-05 11:00:00');
INSERT INTO unsubscribe_events (id, incoming_email_id, campaign_id, smtp_account_id, sender_email, attribution,
                                detected_at) VALUES (21, 1, 1, 5, 'stop@example.org', 'message_id', '2026-03-05 11:00:00');
)");
    }
    // The path is JSON so that a test can also pass null. The result is the path the command
    // reports, which may differ from the one asked for.
    std::string export_to(std::int64_t id, const nlohmann::json& path) {
        return run_json("export_campaign_report", {{"campaignId", id}, {"outputPath", path}}).get<std::string>();
    }
    // Finds temporary files by the mark in their names, also in subfolders such as the one for
    // exports.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path()))
            if (entry.path().filename().string().find(".part-") != std::string::npos)
                names.push_back(entry.path().filename().string());
        return names;
    }
};

TEST_F(ReportExport, TheWorkbookHoldsTheDeliveriesAndUnsubscribesSheets) {
    const auto written = export_to(1, (folder_ / "spring").string());
    EXPECT_EQ(written, (folder_ / "spring.xlsx").string()); // no extension: ".xlsx" is added
    const auto book = read_workbook(written);
    ASSERT_EQ(book["sheets"].size(), 2u);
    const auto& deliveries = book["sheets"][0];
    EXPECT_EQ(deliveries["name"], "Deliveries");
    const char* headers[] = {"Email",          "Status",    "SMTP account", "Attempts",        "Provider response",
                             "Error category", "Queued at", "Sent at",      "Next attempt at", "Updated at"};
    // Column 0 gives "A1" and column 9 gives "J1"; a single letter is enough for these ten
    // columns.
    for (int column = 0; column < 10; ++column)
        EXPECT_EQ(deliveries["cells"][std::string(1, char('A' + column)) + "1"], text(headers[column]));

    // Never attempted: blank account, response, category and times; the attempt count is the number 0.
    const auto& cells = deliveries["cells"];
    // Row 1 holds the headers, so delivery 10 is in row 2 and delivery 11 in row 3.
    EXPECT_EQ(cells["A2"], text("a@example.org"));
    EXPECT_EQ(cells["B2"], text("pending"));
    EXPECT_EQ(cells["D2"], nlohmann::json::array({"number", 0}));
    // A blank value leaves the cell out of the sheet altogether instead of storing an empty text.
    for (const char* blank : {"C2", "E2", "F2", "H2", "I2"})
        EXPECT_FALSE(cells.contains(blank)) << blank;
    EXPECT_EQ(cells["G2"], text("2026-03-05 10:00:00"));
    EXPECT_EQ(cells["C3"], text("Main"));
    EXPECT_EQ(cells["D3"], nlohmann::json::array({"number", 2}));
    EXPECT_EQ(cells["E3"], text("SMTP delivery failed: 451 later"));
    EXPECT_EQ(cells["F3"], text("transient_smtp"));
    EXPECT_EQ(cells["H3"], text("2026-03-05 10:01:00"));
    EXPECT_EQ(cells["I3"], text("2026-03-05 10:20:00"));
    EXPECT_EQ(cells["J3"], text("2026-03-05 10:05:00"));
    // Ten headers, five cells for the first delivery (A, B, D, G and J) and ten for the second
    // make 25, so an unexpected cell would be noticed.
    EXPECT_EQ(cells.size(), 10u + 5u + 10u);
    // Widths follow the widest text of each column, the header included.
    EXPECT_GT(deliveries["widths"]["E"].get<double>(), deliveries["widths"]["D"].get<double>());
    EXPECT_GE(deliveries["widths"]["A"].get<double>(), 13.0);

    const auto& unsubscribes = book["sheets"][1];
    EXPECT_EQ(unsubscribes["name"], "Unsubscribes");
    // Comparing the whole map also rules out further cells. The account column shows the name of
    // account 5, not its id.
    EXPECT_EQ(unsubscribes["cells"], nlohmann::json({{"A1", text("Email")},
                                                     {"B1", text("Detected at")},
                                                     {"C1", text("IMAP account")},
                                                     {"D1", text("Attribution")},
                                                     {"A2", text("stop@example.org")},
                                                     {"B2", text("2026-03-05 11:00:00")},
                                                     {"C2", text("Main")},
                                                     {"D2", text("message_id")}}));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(ReportExport, ACampaignWithoutDeliveriesGivesHeaderRowsOnly) {
    // A chosen extension is kept, and the file is a workbook all the same.
    const auto written = export_to(2, (folder_ / "draft.txt").string());
    EXPECT_EQ(written, (folder_ / "draft.txt").string());
    const auto book = read_workbook(written);
    // Only the headers remain: ten for deliveries and four for unsubscribes.
    EXPECT_EQ(book["sheets"][0]["cells"].size(), 10u);
    EXPECT_EQ(book["sheets"][1]["cells"].size(), 4u);
}

// One hyphen replaces one character, not one byte: "Été 2026 / Offre" becomes "-t--2026---Offre",
// and dropping the first hyphen leaves "t--2026---Offre".
TEST_F(ReportExport, WithoutAPathTheReportGoesToTheExportsFolderUnderATimeStampedName) {
    // A path of nothing but blanks counts as no path, just like null.
    for (const nlohmann::json& none : {nlohmann::json(nullptr), nlohmann::json("  ")}) {
        const std::filesystem::path written = export_to(2, none);
        EXPECT_EQ(written.parent_path(), folder_ / "exports");
        // Non-ASCII characters, spaces and the slash become hyphens; the leading one is removed. Both exports may
        // fall in the same second, and the second one then takes the name with a counter before the extension.
        EXPECT_TRUE(std::regex_match(written.filename().string(),
                                     std::regex(R"(t--2026---Offre-\d{8}-\d{6}-report(-\d+)?\.xlsx)")))
            << written;
        EXPECT_EQ(read_workbook(written)["sheets"].size(), 2u);
    }
    // The prefix matches whether or not the exclamation mark leaves a hyphen of its own, because
    // another one stands before the time stamp.
    const std::filesystem::path spring = export_to(1, nullptr);
    EXPECT_TRUE(spring.filename().string().starts_with("Spring-sale-")) << spring;
}

TEST_F(ReportExport, FailuresWriteNothing) {
    // The missing folder is reported and not created, which the last check of this test confirms.
    EXPECT_EQ(failure_of("export_campaign_report",
                         {{"campaignId", 1}, {"outputPath", (folder_ / "gone" / "r.xlsx").string()}}),
              "The selected export folder no longer exists.");
    EXPECT_EQ(failure_of("export_campaign_report", {{"campaignId", 9}, {"outputPath", nullptr}}),
              "Unable to read the campaign: Query returned no rows");
    // A destination that cannot be replaced by a file.
    std::filesystem::create_directory(folder_ / "taken.xlsx");
    // A folder already stands at the target path, so the finished workbook cannot take its place.
    EXPECT_EQ(
        failure_of("export_campaign_report", {{"campaignId", 1}, {"outputPath", (folder_ / "taken.xlsx").string()}}),
        "Unable to save the Excel report: Is a directory");
    // The failed export must leave that folder as it was and remove its own temporary file.
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "taken.xlsx"));
    EXPECT_TRUE(leftovers().empty());
    EXPECT_FALSE(std::filesystem::exists(folder_ / "gone"));
}

// A stored text longer than a cell can hold is cut with an ellipsis instead of failing the whole export.
TEST_F(ReportExport, ATextLongerThanACellIsCutWithAnEllipsis) {
    // Mixing a two-byte and a one-byte character makes the byte and character counts differ, so a
    // limit applied to bytes would give another length.
    std::string long_response;
    for (int i = 0; i < 20000; ++i)
        long_response += "\u00e9x"; // 40,000 characters, 60,000 bytes
    auto db = storage::open_database(state_->database_path);
    // Delivery 10 is the first data row, so this text ends up in cell E2.
    db.prepare("UPDATE deliveries SET provider_response = ?1 WHERE id = 10").bind(1, long_response).run();
    const auto book = read_workbook(export_to(1, (folder_ / "long.xlsx").string()));
    const std::string cell = book["sheets"][0]["cells"]["E2"][1].get<std::string>();
    EXPECT_EQ(text::count_characters(cell), kCellCharacterLimit);
    EXPECT_TRUE(cell.ends_with("\u2026"));
    // The ellipsis takes three bytes in UTF-8. Without them the cell must be an unchanged
    // beginning of the stored text.
    EXPECT_TRUE(long_response.starts_with(cell.substr(0, cell.size() - 3)));
}

TEST(FitCellText, KeepsWholeCharactersUpToTheLimit) {
    const std::string at_limit(kCellCharacterLimit, 'a');
    // A text of exactly the limit is not cut.
    EXPECT_EQ(fit_cell_text(at_limit), at_limit);
    EXPECT_EQ(fit_cell_text("short"), "short");
    // One character too many costs two: the limit less one is kept and the ellipsis fills the last
    // place, so the result is exactly at the limit.
    const auto cut = fit_cell_text(at_limit + "b");
    EXPECT_EQ(cut, std::string(kCellCharacterLimit - 1, 'a') + "\u2026");
    std::string wide;
    // Counting up to and including the limit adds one character more than fits, so this text has
    // to be cut.
    for (std::size_t i = 0; i <= kCellCharacterLimit; ++i)
        wide += "\u4f60";
    const auto wide_cut = fit_cell_text(wide);
    EXPECT_EQ(text::count_characters(wide_cut), kCellCharacterLimit);
    // These characters take three bytes each, so a cut at an arbitrary byte could split one and
    // leave invalid UTF-8.
    EXPECT_TRUE(text::is_valid_utf8(wide_cut));
}

} // namespace
} // namespace quill::campaigns
