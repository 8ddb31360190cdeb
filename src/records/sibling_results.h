// Records the program writes into its answer file for a sibling product's request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/json_writer.h"

namespace quill::commands {
template <class R> class RecordSpec;
} // namespace quill::commands

namespace quill::records {

// Only these three values of a sending account are offered to the sibling product.
struct IntegrationSmtpAccount {
    std::int64_t id = 0;
    std::string name;
    std::string from_email;

    static const commands::RecordSpec<IntegrationSmtpAccount>& record_spec();
};

// One message of a send request that was not sent.
struct IntegrationFailure {
    std::string source_id;
    std::string display_number;
    std::string message;

    static const commands::RecordSpec<IntegrationFailure>& record_spec();
};

// The answer file's record: every key always written, a missing value as null.
struct IntegrationResponse {
    std::int64_t version = 2;
    std::string request_id;
    bool ok = false;
    bool ready = false;
    std::string app_version;
    std::vector<IntegrationSmtpAccount> smtp_accounts;
    std::optional<std::int64_t> selected_smtp_account_id;
    std::optional<std::string> smtp_account_name;
    std::optional<std::string> smtp_from_email;
    commands::Count sent_count;
    commands::Count failed_count;
    std::vector<IntegrationFailure> failures;
    std::string message;

    static const commands::RecordSpec<IntegrationResponse>& record_spec();
};

void write_json(commands::JsonWriter& w, const IntegrationSmtpAccount& r);
void write_json(commands::JsonWriter& w, const IntegrationFailure& r);
void write_json(commands::JsonWriter& w, const IntegrationResponse& r);

} // namespace quill::records
