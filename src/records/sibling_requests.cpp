/*
 * Turns the bytes of a request file into a typed request, or into nothing if they do not form one.
 * The bytes are parsed first, then the request's spec reads the fields, going through the message
 * and attachment specs for nested records and through the reader below for the action. The version
 * range is checked last. Parse and argument errors end here as an empty result, so the caller does
 * not learn which rule failed.
 */
#include "records/sibling_requests.h"

#include "commands/arg_reader.h"
#include "commands/json_parse.h"

// The action is a text only: the map form that other enumerations accept is no action a sibling product writes.
template <> struct quill::commands::ArgKind<quill::records::IntegrationAction> {
    // This specialization has to come before the request's spec, whose use of the action field
    // would otherwise instantiate the general template first. The output is assigned only on a
    // match.
    static void read(const nlohmann::json& v, records::IntegrationAction& out) {
        // The type is checked first because get_ref throws the JSON library's own type error on a
        // value that is not a string.
        if (!v.is_string()) refuse_type(v, "a string");
        const auto& word = v.get_ref<const std::string&>();
        // The match is exact and case-sensitive: "send" matches the second entry, while "Send"
        // matches none and reaches the throw.
        for (const auto& [name, value] : EnumWords<records::IntegrationAction>::words) {
            if (name == word) {
                out = value;
                return;
            }
        }
        // These words repeat the EnumWords table by hand, so a new action must be added in both
        // places for the message to stay true.
        throw ArgumentError(unknown_variant_text(word, {"status", "send"}));
    }
};

namespace quill::records {

const commands::RecordSpec<IntegrationAttachment>& IntegrationAttachment::record_spec() {
    using R = IntegrationAttachment;
    static const auto spec = commands::RecordSpec<R>("IntegrationAttachment")
                                 .required("path", &R::path)
                                 .required("fileName", &R::file_name)
                                 .required("contentType", &R::content_type);
    return spec;
}

const commands::RecordSpec<IntegrationMessage>& IntegrationMessage::record_spec() {
    using R = IntegrationMessage;
    static const auto spec = commands::RecordSpec<R>("IntegrationMessage")
                                 .required("sourceKind", &R::source_kind)
                                 .required("sourceId", &R::source_id)
                                 .required("displayNumber", &R::display_number)
                                 .required("toEmail", &R::to_email)
                                 .required("subject", &R::subject)
                                 .required("textBody", &R::text_body)
                                 .required("htmlBody", &R::html_body)
                                 .required("attachments", &R::attachments);
    return spec;
}

// Only three keys are needed, so {"version":2,"requestId":"a","action":"status"} is a complete
// request with no account and no messages. Since a record may also come as an array, the order of
// these calls is part of the format: inserting a field in the middle would shift the later values.
const commands::RecordSpec<IntegrationRequest>& IntegrationRequest::record_spec() {
    using R = IntegrationRequest;
    static const auto spec = commands::RecordSpec<R>("IntegrationRequest")
                                 .required("version", &R::version)
                                 .required("requestId", &R::request_id)
                                 .required("action", &R::action)
                                 .defaulted("smtpAccountId", &R::smtp_account_id, std::optional<std::int64_t>())
                                 .defaulted("messages", &R::messages, std::vector<IntegrationMessage>());
    return spec;
}

std::optional<IntegrationRequest> read_integration_request(std::string_view bytes) {
    constexpr std::uint64_t kMaxVersion = 255;
    try {
        IntegrationRequest request =
            IntegrationRequest::record_spec().read(commands::parse_json(bytes, {.refuse_duplicate_keys = true}));
        // The version is read into 64 bits and compared afterwards, so 256 is refused instead of
        // wrapping to 0 in a narrower type; 255 still passes.
        if (request.version > kMaxVersion) return std::nullopt;
        return request;
    } catch (const commands::JsonParseError&) {
        return std::nullopt;
    } catch (const commands::ArgumentError&) {
        return std::nullopt;
    }
}

} // namespace quill::records
