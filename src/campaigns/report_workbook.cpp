#include "campaigns/report_workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "commands/errors.h"
#include "core/text.h"

namespace quill::campaigns {

namespace {

using commands::UserError;

// Fitted widths stay readable for long provider responses.
constexpr double kMaxColumnWidth = 80;

// A workbook that is freed without being written unless save() is called.
struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookFree>;

// One worksheet and the widest text written to each of its columns, so the widths are known once the rows are.
class Sheet {
  public:
    Sheet(lxw_workbook* workbook, const char* name, std::size_t columns, std::string_view naming_failure)
        : sheet_(workbook_add_worksheet(workbook, name)), widths_(columns, 0) {
        if (!sheet_) throw UserError(std::string(naming_failure) + "the worksheet could not be added");
    }

    // An empty text writes no cell at all, so the cell stays blank.
    void text(lxw_row_t row, lxw_col_t column, const std::string& value, std::string_view failure) {
        if (value.empty()) return;
        const std::string cell = fit_cell_text(value);
        check(worksheet_write_string(sheet_, row, column, cell.c_str(), nullptr), failure);
        widen(column, text::count_characters(cell));
    }
    void number(lxw_row_t row, lxw_col_t column, std::int64_t value, std::string_view failure) {
        check(worksheet_write_number(sheet_, row, column, static_cast<double>(value), nullptr), failure);
        widen(column, std::to_string(value).size());
    }
    void headers(const std::vector<const char*>& names, std::string_view failure) {
        for (std::size_t column = 0; column < names.size(); ++column)
            text(0, static_cast<lxw_col_t>(column), names[column], failure);
    }
    void fit_columns(std::string_view failure) {
        for (std::size_t column = 0; column < widths_.size(); ++column) {
            const double width = std::min(kMaxColumnWidth, static_cast<double>(widths_[column]) + 2);
            const auto col = static_cast<lxw_col_t>(column);
            check(worksheet_set_column(sheet_, col, col, width, nullptr), failure);
        }
    }

  private:
    static void check(lxw_error result, std::string_view failure) {
        if (result != LXW_NO_ERROR) throw UserError(std::string(failure) + lxw_strerror(result));
    }
    void widen(lxw_col_t column, std::size_t characters) { widths_[column] = std::max(widths_[column], characters); }

    lxw_worksheet* sheet_;
    std::vector<std::size_t> widths_;
};

void write_deliveries(lxw_workbook* workbook, const std::vector<records::Delivery>& deliveries) {
    Sheet sheet(workbook, "Deliveries", 10, "Unable to name the report worksheet: ");
    sheet.headers({"Email", "Status", "SMTP account", "Attempts", "Provider response", "Error category", "Queued at",
                   "Sent at", "Next attempt at", "Updated at"},
                  "Unable to write report headers: ");
    constexpr std::string_view kCell = "Unable to write the report: ";
    lxw_row_t row = 1;
    for (const auto& d : deliveries) {
        sheet.text(row, 0, d.email, kCell);
        sheet.text(row, 1, d.status, kCell);
        sheet.text(row, 2, d.smtp_account_name.value_or(""), kCell);
        sheet.number(row, 3, d.attempt_count, "Unable to write report attempts: ");
        sheet.text(row, 4, d.provider_response, kCell);
        sheet.text(row, 5, d.error_category, kCell);
        sheet.text(row, 6, d.queued_at, kCell);
        sheet.text(row, 7, d.sent_at.value_or(""), kCell);
        sheet.text(row, 8, d.next_attempt_at.value_or(""), kCell);
        sheet.text(row, 9, d.updated_at, kCell);
        ++row;
    }
    sheet.fit_columns(kCell);
}

void write_unsubscribes(lxw_workbook* workbook, const std::vector<records::CampaignUnsubscribe>& unsubscribes) {
    Sheet sheet(workbook, "Unsubscribes", 4, "Unable to name the unsubscribe worksheet: ");
    sheet.headers({"Email", "Detected at", "IMAP account", "Attribution"},
                  "Unable to write unsubscribe report headers: ");
    constexpr std::string_view kCell = "Unable to write the unsubscribe report: ";
    lxw_row_t row = 1;
    for (const auto& u : unsubscribes) {
        sheet.text(row, 0, u.email, kCell);
        sheet.text(row, 1, u.detected_at, kCell);
        sheet.text(row, 2, u.account_name, kCell);
        sheet.text(row, 3, u.attribution, kCell);
        ++row;
    }
    sheet.fit_columns(kCell);
}

} // namespace

std::string fit_cell_text(const std::string& text) {
    if (text::count_characters(text) <= kCellCharacterLimit) return text;
    // Keep whole characters: find where the character that the ellipsis replaces begins.
    constexpr std::string_view kEllipsis = "\u2026";
    std::size_t kept = 0;
    std::size_t end = 0;
    while (end < text.size() && kept < kCellCharacterLimit - 1) {
        ++end;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
            ++end;
        ++kept;
    }
    return text.substr(0, end) + std::string(kEllipsis);
}

void write_report_workbook(const records::CampaignReport& report, const std::filesystem::path& path) {
    // Rows go to temporary files as they are written, so a large campaign does not sit in memory twice. The
    // library does not check its writes to them, so they go beside the workbook: a disk too full for them is too
    // full for the workbook, and the save fails instead of leaving rows out.
    std::string folder = path.parent_path().empty() ? std::string(".") : path.parent_path().string();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = folder.data();
    WorkbookPtr workbook(workbook_new_opt(path.c_str(), &options));
    if (!workbook) throw UserError("Unable to save the Excel report: the workbook could not be created");
    write_deliveries(workbook.get(), report.deliveries);
    write_unsubscribes(workbook.get(), report.unsubscribes);
    errno = 0;
    const lxw_error saved = workbook_close(workbook.release()); // writes the file and frees the workbook
    // The library's own code only says that a file operation failed; the system's cause is in errno.
    const int cause = errno;
    if (saved != LXW_NO_ERROR)
        throw UserError(std::string("Unable to save the Excel report: ") +
                        (cause ? std::strerror(cause) : lxw_strerror(saved)));
}

} // namespace quill::campaigns
