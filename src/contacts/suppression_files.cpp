/*
 * Moves suppressed addresses in and out of files. An import reads CSV or plain text into entries,
 * widens those whose list is not known here, and only then adds them one by one through
 * add_suppression. An export writes the stored suppressions as CSV under a header that the import
 * recognises, so that an exported file brings back its own scopes, lists and reasons instead of
 * taking the caller's list.
 */
#include "contacts/suppression_files.h"

#include <charconv>
#include <map>

#include "commands/errors.h"
#include "contacts/contact_save.h"
#include "contacts/suppressions.h"
#include "core/csv.h"
#include "core/export_paths.h"
#include "core/export_writing.h"
#include "core/text.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

using commands::UserError;

constexpr std::string_view kImportedReason = "Imported suppression";
// Both the export and the header check use this order, and exported_entry reads its cells by
// position: 0 email, 1 scope, 2 list_id, 3 reason. A column moved here must be moved there too.
// The names stay in lower case because the check folds only the file's cells.
const std::vector<std::string> kExportHeader = {"email", "scope", "list_id", "reason", "created_at"};

struct Entry {
    std::string email;
    std::string reason;
    std::optional<std::int64_t> list_id;
};

std::string trimmed(std::string_view text) {
    return std::string(text::trim_white_space(text));
}

// The match needs the same number of columns in the same order; case and surrounding white space
// do not matter.
bool is_export_header(const core::CsvRecord& record) {
    if (record.size() != kExportHeader.size()) return false;
    for (std::size_t i = 0; i < record.size(); ++i)
        if (text::fold_ascii_lower(trimmed(record[i])) != kExportHeader[i]) return false;
    return true;
}

std::optional<std::int64_t> list_id_of(std::string_view cell) {
    std::int64_t id = 0;
    const std::string text = trimmed(cell);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // The whole trimmed cell must be a number that fits: " 12 " gives 12, while "12a", an empty
    // cell or an overflowing number gives none.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

// An export row: its own scope and list, and the reason column (not the second cell, which is the scope).
Entry exported_entry(const core::CsvRecord& row) {
    Entry entry{trimmed(row[0]), row.size() > 3 ? trimmed(row[3]) : std::string(), std::nullopt};
    // Any scope other than "list" leaves the entry without a list, even when the third cell holds
    // a number.
    if (row.size() > 2 && text::fold_ascii_lower(trimmed(row[1])) == "list") entry.list_id = list_id_of(row[2]);
    return entry;
}

std::vector<Entry> read_csv_entries(const std::string& content, std::optional<std::int64_t> list_id) {
    core::CsvReader reader(content, {.separator = ',', .lone_cr_ends_line = false});
    std::vector<Entry> entries;
    bool exported_file = false;
    bool first = true;
    try {
        while (auto row = reader.next()) {
            // Only the first record can mark the file as an export, and that choice decides how
            // every later row is read.
            if (first && is_export_header(*row)) exported_file = true;
            first = false;
            const std::string email = row->empty() ? std::string() : trimmed((*row)[0]);
            // This skips the header of either kind of file, since both start with "email", along
            // with rows whose first cell is blank.
            if (email.empty() || text::fold_ascii_lower(email) == "email") continue;
            if (exported_file) {
                entries.push_back(exported_entry(*row));
            } else {
                // In a plain file the second cell is the reason and the list is the caller's. The
                // default reason stands in only when there is no second cell; an empty one is kept
                // as an empty reason.
                entries.push_back(
                    {email, row->size() > 1 ? trimmed((*row)[1]) : std::string(kImportedReason), list_id});
            }
        }
    } catch (const core::CsvError& e) {
        throw UserError(std::string("Unable to read suppression CSV: ") + e.what());
    }
    return entries;
}

std::vector<Entry> read_text_entries(const std::string& content, std::optional<std::int64_t> list_id) {
    std::vector<Entry> entries;
    for (std::size_t start = 0; start < content.size();) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        std::string_view line(content.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (std::string email = trimmed(line); !email.empty())
            entries.push_back({std::move(email), std::string(kImportedReason), list_id});
        // Without a final newline, end is the content's size, so this step goes past it and ends
        // the loop after the last line.
        start = end + 1;
    }
    return entries;
}

// A file exported on another machine names that machine's lists. An entry whose list does not exist here becomes
// a global suppression: wider than asked, never narrower, and the import goes on. Answers how many were widened.
std::uint64_t widen_unknown_lists(const core::AppState& state, std::vector<Entry>& entries) {
    // Each list is looked up once, however many entries name it, and the database is opened only
    // when the first entry with a list turns up. Three entries for an absent list 7 cost one query
    // and count as three widened.
    std::map<std::int64_t, bool> known;
    std::optional<storage::Connection> db;
    std::uint64_t widened = 0;
    for (Entry& entry : entries) {
        if (!entry.list_id) continue;
        auto [place, fresh] = known.try_emplace(*entry.list_id, false);
        // The answer starts as false and is filled in on first sight; later entries with the same
        // id reuse it.
        if (fresh) {
            if (!db) db.emplace(storage::open_database(state.database_path));
            try {
                place->second = email_list_exists(*db, *entry.list_id);
            } catch (const storage::SqliteError& e) {
                throw storage::storage_failure("Unable to read contact lists: ", e.what());
            }
        }
        if (place->second) continue;
        entry.list_id.reset();
        ++widened;
    }
    return widened;
}

} // namespace

records::SuppressionImport import_suppressions(const core::AppState& state,
                                               const records::ImportSuppressionsInput& input) {
    // The file name alone chooses the reader; a name that does not end in .csv, in whatever case,
    // is read as one address per line.
    const bool csv = text::fold_ascii_lower(input.filename).ends_with(".csv");
    std::vector<Entry> entries =
        csv ? read_csv_entries(input.content, input.list_id) : read_text_entries(input.content, input.list_id);
    if (entries.empty()) throw UserError("The selected file contains no suppression email addresses.");
    records::SuppressionImport result;
    // This has to come before the loop below, which copies each entry's list_id as it then stands.
    result.saved_as_global.value = widen_unknown_lists(state, entries);
    result.suppressions.reserve(entries.size());
    for (const Entry& entry : entries) {
        records::SuppressionInput one;
        one.email = entry.email;
        one.list_id = entry.list_id;
        one.reason = entry.reason;
        result.suppressions.push_back(add_suppression(state, one));
    }
    return result;
}

std::string export_suppressions(const core::AppState& state, const std::optional<std::string>& output_path) {
    const auto suppressions = list_suppressions(state);
    const auto destination = core::resolve_export_path(
        state, output_path, "quillstone-suppressions-" + core::export_time_stamp(state.now()) + ".csv", "csv");
    auto file = core::create_export_file(destination, "Unable to create suppression export: ");
    core::CsvWriter writer(file.stream(), ',');
    core::export_step("Unable to write suppression headers: ", [&] { writer.write_record(kExportHeader); });
    for (const auto& s : suppressions) {
        // A suppression without a list gets an empty list_id cell, so the row keeps all five
        // columns.
        core::export_step("Unable to write a suppression: ", [&] {
            writer.write_record(
                {s.email, s.scope, s.list_id ? std::to_string(*s.list_id) : std::string(), s.reason, s.created_at});
        });
    }
    // The commit comes last, so a failure while writing a row leaves by exception before the file
    // is committed.
    core::export_step("Unable to save suppression export: ", [&] {
        writer.flush();
        file.commit();
    });
    return destination.path.string();
}

} // namespace quill::contacts
