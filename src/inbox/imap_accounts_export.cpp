/*
 * Writes the listed IMAP accounts, in display order, to a CSV file whose columns are those the
 * import reads. The file name carries a time stamp taken from the application's clock, and the
 * path finally chosen is returned.
 */
#include "core/csv_export.h"
#include "core/export_paths.h"
#include "inbox/imap_accounts.h"

namespace quill::inbox {

std::string export_imap_accounts(const core::AppState& state, const std::optional<std::string>& output_path) {
    const auto accounts = list_imap_accounts(state.database_path);
    const auto destination = core::resolve_export_path(
        state, output_path, "imap-accounts-" + core::export_time_stamp(state.now()) + ".csv", "csv");
    std::vector<core::CsvRecord> rows;
    // The password cell is left empty, yet its column stays because the import requires it;
    // reimported rows then need a stored password or SMTP reuse.
    for (const auto& a : accounts)
        rows.push_back({a.account_name, a.email, a.host, std::to_string(a.port), a.security, a.username, "", a.mailbox,
                        a.use_smtp_password ? "true" : "false", a.enabled ? "true" : "false"});
    core::write_csv_export(destination,
                           {"account_name", "account_email", "host", "port", "security", "username", "password",
                            "mailbox", "use_smtp_password", "enabled"},
                           rows,
                           {.create = "Unable to create the IMAP export: ",
                            .header = "Unable to write IMAP export headers: ",
                            .row = "Unable to write the IMAP export: ",
                            .finish = "Unable to finish the IMAP export: "});
    return destination.path.string();
}

} // namespace quill::inbox
