// Runs one synchronisation pass against the database of a test and prints its outcome as JSON. Input on stdin:
// {"data_folder": path, "account_id": id or null, "passwords": {"smtp": {"1": "pw"}, "imap": {"1": "pw"}}}.
// With "init": true it only creates the database in the folder. Output: {"ok": true, "outcome": {...}} or
// {"ok": false, "error": text}.
#include <iostream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "commands/errors.h"
#include "inbox/imap_sync.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"

using nlohmann::json;

int main() {
    const std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    const json input = json::parse(text);
    const auto database = quill::storage::init_database(input.at("data_folder").get<std::string>());
    if (input.value("init", false)) {
        std::cout << json{{"ok", true}}.dump() << "\n";
        return 0;
    }
    quill::secrets::ScopedCredentialStore store(std::make_shared<quill::secrets::MemoryCredentialStore>());
    const json passwords = input.value("passwords", json::object());
    const json smtp = passwords.value("smtp", json::object());
    const json imap = passwords.value("imap", json::object());
    for (const auto& [id, pw] : smtp.items())
        quill::secrets::store_smtp_password(std::stoll(id), pw.get<std::string>());
    for (const auto& [id, pw] : imap.items())
        quill::secrets::store_imap_password(std::stoll(id), pw.get<std::string>());
    std::optional<std::int64_t> account;
    if (input.contains("account_id") && !input.at("account_id").is_null())
        account = input.at("account_id").get<std::int64_t>();
    try {
        const auto outcome = quill::inbox::run_imap_sync(database, account);
        json new_mail = json::array();
        for (const auto& n : outcome.new_mail)
            new_mail.push_back({n.smtp_account_id, n.count});
        std::cout << json{{"ok", true},
                          {"outcome",
                           {{"new_mail", new_mail},
                            {"accounts_synced", outcome.accounts_synced},
                            {"messages_received", outcome.messages_received},
                            {"failed_accounts", outcome.failed_accounts}}}}
                         .dump()
                  << "\n";
    } catch (const quill::commands::UserError& e) {
        std::cout << json{{"ok", false}, {"error", e.sentence()}}.dump() << "\n";
    }
    return 0;
}
