#include "contacts/generated_export.h"

#include <fstream>

#include "commands/errors.h"
#include "core/csv.h"
#include "core/export_paths.h"
#include "core/export_writing.h"

namespace quill::contacts {

namespace {

using commands::UserError;

void write_text(const std::filesystem::path& path, const records::ExportGeneratedEmailsInput& input) {
    std::string text;
    for (const auto& generated : input.emails) {
        if (!text.empty()) text += '\n';
        text += generated.email;
    }
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush())
        throw UserError("Unable to save generated email export: " + core::last_file_error());
}

void write_csv(const std::filesystem::path& path, const records::ExportGeneratedEmailsInput& input) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw UserError("Unable to create generated email export: " + core::last_file_error());
    core::CsvWriter writer(out, ',');
    core::export_step("Unable to write generated email headers: ", [&] {
        writer.write_record({"email", "verification_status", "verification_detail"});
    });
    for (const auto& g : input.emails)
        core::export_step("Unable to write a generated email: ", [&] {
            writer.write_record({g.email, g.verification_status, g.verification_detail});
        });
    core::export_step("Unable to save generated email export: ", [&] { writer.flush(); });
}

} // namespace

std::string export_generated_emails(const core::AppState& state, const records::ExportGeneratedEmailsInput& input) {
    if (input.emails.empty()) throw UserError("Generate at least one email address before exporting.");
    if (input.format != "txt" && input.format != "csv") throw UserError("Choose TXT or CSV export format.");
    const auto path = core::resolve_export_path(
        state, input.output_path,
        "quillstone-generated-emails-" + core::export_time_stamp(state.now()) + "." + input.format, input.format);
    if (input.format == "txt")
        write_text(path, input);
    else
        write_csv(path, input);
    return path.string();
}

} // namespace quill::contacts
