// Records the program writes into its answer file for a sibling product's request.
#pragma once

#include <cstdint>
#include <string>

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

void write_json(commands::JsonWriter& w, const IntegrationSmtpAccount& r);
void write_json(commands::JsonWriter& w, const IntegrationFailure& r);

} // namespace quill::records
