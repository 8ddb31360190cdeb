// The request a sibling product writes into a file for the program: a readiness question or documents to mail.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::commands {
template <class R> class RecordSpec;
template <class E> struct EnumWords;
} // namespace quill::commands

namespace quill::records {

enum class IntegrationAction { status, send };

} // namespace quill::records

template <> struct quill::commands::EnumWords<quill::records::IntegrationAction> {
    static constexpr std::array<std::pair<std::string_view, records::IntegrationAction>, 2> words{
        {{"status", records::IntegrationAction::status}, {"send", records::IntegrationAction::send}}};
};

namespace quill::records {

// A generated PDF file named by the request.
struct IntegrationAttachment {
    std::string path;
    std::string file_name;
    std::string content_type;

    static const commands::RecordSpec<IntegrationAttachment>& record_spec();
};

// One document to mail; every key is required and the checks are the send's.
struct IntegrationMessage {
    std::string source_kind;
    std::string source_id;
    std::string display_number;
    std::string to_email;
    std::string subject;
    std::string text_body;
    std::string html_body;
    std::vector<IntegrationAttachment> attachments;

    static const commands::RecordSpec<IntegrationMessage>& record_spec();
};

struct IntegrationRequest {
    std::uint64_t version = 0; // 0 to 255
    std::string request_id;
    IntegrationAction action = IntegrationAction::status;
    std::optional<std::int64_t> smtp_account_id;
    std::vector<IntegrationMessage> messages;

    static const commands::RecordSpec<IntegrationRequest>& record_spec();
};

// The request in a file's bytes; none when they are not one (not JSON, a repeated key, anything after the value,
// a missing key, a value of another type, a version past 255, an unknown action). Unknown keys are skipped, and
// each record may come as an array of its values in order (the request's last two may be left off).
std::optional<IntegrationRequest> read_integration_request(std::string_view bytes);

} // namespace quill::records
