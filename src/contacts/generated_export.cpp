/*
 * Writes a set of generated addresses to a file, as plain text with one address per line or as CSV
 * with two verification columns. The entry point refuses bad input, resolves the destination once
 * and passes it to one of two writers, whose steps run under export_step with the opening of their
 * failure sentence.
 */
#include "contacts/generated_export.h"

#include "commands/errors.h"
#include "core/csv.h"
#include "core/export_paths.h"
#include "core/export_writing.h"

namespace quill::contacts {

namespace {

using commands::UserError;

void write_text(const core::ExportDestination& destination, const records::ExportGeneratedEmailsInput& input) {
    std::string text;
    for (const auto& generated : input.emails) {
        // Two addresses get one newline between them and none after the last.
        if (!text.empty()) text += '\n';
        text += generated.email;
    }
    // One sentence for every step: the text is written at once.
    core::export_step("Unable to save generated email export: ",
                      [&] { core::write_whole_file(destination.path, text, destination.reserved); });
}

void write_csv(const core::ExportDestination& destination, const records::ExportGeneratedEmailsInput& input) {
    auto file = core::create_export_file(destination, "Unable to create generated email export: ");
    core::CsvWriter writer(file.stream(), ',');
    core::export_step("Unable to write generated email headers: ", [&] {
        writer.write_record({"email", "verification_status", "verification_detail"});
    });
    for (const auto& g : input.emails)
        core::export_step("Unable to write a generated email: ", [&] {
            writer.write_record({g.email, g.verification_status, g.verification_detail});
        });
    // The flush precedes the commit, so that rows the writer still holds are in the stream by
    // then.
    core::export_step("Unable to save generated email export: ", [&] {
        writer.flush();
        file.commit();
    });
}

} // namespace

std::string export_generated_emails(const core::AppState& state, const records::ExportGeneratedEmailsInput& input) {
    if (input.emails.empty()) throw UserError("Generate at least one email address before exporting.");
    // The format is compared exactly, so "CSV" is refused here; the branch below can then take
    // anything but "txt" as csv.
    if (input.format != "txt" && input.format != "csv") throw UserError("Choose TXT or CSV export format.");
    const auto destination = core::resolve_export_path(
        state, input.output_path,
        "quillstone-generated-emails-" + core::export_time_stamp(state.now()) + "." + input.format, input.format);
    if (input.format == "txt")
        write_text(destination, input);
    else
        write_csv(destination, input);
    return destination.path.string();
}

} // namespace quill::contacts
