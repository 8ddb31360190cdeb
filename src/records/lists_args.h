// Argument records of e-mail lists, suppressions and generated addresses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quill::commands {
template <class R> class RecordSpec;
}

namespace quill::records {

// The argument `input` of `create_email_list`.
struct CreateEmailListInput {
    std::string name;
    std::string purpose; // may be empty

    static const commands::RecordSpec<CreateEmailListInput>& record_spec();
};

// The argument `input` of `add_suppression`: global when `listId` is none.
struct SuppressionInput {
    std::string email;
    std::optional<std::int64_t> list_id;
    std::string reason;

    static const commands::RecordSpec<SuppressionInput>& record_spec();
};

// The argument `input` of `import_suppressions`: global when `listId` is none.
struct ImportSuppressionsInput {
    std::string filename;
    std::string content;
    std::optional<std::int64_t> list_id;

    static const commands::RecordSpec<ImportSuppressionsInput>& record_spec();
};

// The argument `input` of `bulk_add_suppressions`: global when `listId` is none.
struct BulkSuppressionInput {
    std::vector<std::string> emails;
    std::optional<std::int64_t> list_id;
    std::string reason;

    static const commands::RecordSpec<BulkSuppressionInput>& record_spec();
};

// The argument `input` of `generate_random_emails`.
struct GenerateRandomEmailsInput {
    std::uint64_t count = 0;
    std::string domain;
    bool verify = false;

    static const commands::RecordSpec<GenerateRandomEmailsInput>& record_spec();
};

// One generated address with its check result, as the generator answered it.
struct GeneratedEmailInput {
    std::string email;
    std::string verification_status;
    std::string verification_detail;

    static const commands::RecordSpec<GeneratedEmailInput>& record_spec();
};

// The argument `input` of `export_generated_emails`; with no `outputPath` the command picks a default file.
struct ExportGeneratedEmailsInput {
    std::vector<GeneratedEmailInput> emails;
    std::string format;
    std::optional<std::string> output_path;

    static const commands::RecordSpec<ExportGeneratedEmailsInput>& record_spec();
};

// The argument `input` of `move_generated_emails_to_list`.
struct MoveGeneratedEmailsInput {
    std::vector<std::string> emails;
    std::int64_t list_id = 0;
    std::string consent_source;

    static const commands::RecordSpec<MoveGeneratedEmailsInput>& record_spec();
};

} // namespace quill::records
