/*
 * Describes the JSON arguments for lists, suppressions and generated addresses, one table for each
 * struct. A table says which keys must be present and which may be left out, and says nothing
 * about the values themselves, such as address syntax or length. There is no write_json here, as
 * these records are only taken in.
 */
#include "records/lists_args.h"

#include "commands/arg_reader.h"

namespace quill::records {

using commands::RecordSpec;

const RecordSpec<CreateEmailListInput>& CreateEmailListInput::record_spec() {
    using R = CreateEmailListInput;
    // `required` asks for the key and not for text in it: a purpose of "" is accepted, while
    // leaving purpose out is not.
    static const auto spec =
        RecordSpec<R>("CreateEmailListInput").required("name", &R::name).required("purpose", &R::purpose);
    return spec;
}

// A missing listId stays an empty optional and is not turned into 0, so a global suppression
// cannot be mistaken for one on a list.
const RecordSpec<SuppressionInput>& SuppressionInput::record_spec() {
    using R = SuppressionInput;
    static const auto spec = RecordSpec<R>("SuppressionInput")
                                 .required("email", &R::email)
                                 .optional("listId", &R::list_id)
                                 .required("reason", &R::reason);
    return spec;
}

const RecordSpec<ImportSuppressionsInput>& ImportSuppressionsInput::record_spec() {
    using R = ImportSuppressionsInput;
    static const auto spec = RecordSpec<R>("ImportSuppressionsInput")
                                 .required("filename", &R::filename)
                                 .required("content", &R::content)
                                 .optional("listId", &R::list_id);
    return spec;
}

// One listId and one reason hold for all the addresses, so addresses meant for different lists
// need separate calls.
const RecordSpec<BulkSuppressionInput>& BulkSuppressionInput::record_spec() {
    using R = BulkSuppressionInput;
    static const auto spec = RecordSpec<R>("BulkSuppressionInput")
                                 .required("emails", &R::emails)
                                 .optional("listId", &R::list_id)
                                 .required("reason", &R::reason);
    return spec;
}

const RecordSpec<GenerateRandomEmailsInput>& GenerateRandomEmailsInput::record_spec() {
    using R = GenerateRandomEmailsInput;
    // The count is an unsigned 64-bit member, and no upper limit is given in this table.
    static const auto spec = RecordSpec<R>("GenerateRandomEmailsInput")
                                 .required("count", &R::count)
                                 .required("domain", &R::domain)
                                 .required("verify", &R::verify);
    return spec;
}

const RecordSpec<GeneratedEmailInput>& GeneratedEmailInput::record_spec() {
    using R = GeneratedEmailInput;
    static const auto spec = RecordSpec<R>("GeneratedEmailInput")
                                 .required("email", &R::email)
                                 .required("verificationStatus", &R::verification_status)
                                 .required("verificationDetail", &R::verification_detail);
    return spec;
}

// The elements are GeneratedEmailInput records, so an address has to come with its verification
// status and detail.
const RecordSpec<ExportGeneratedEmailsInput>& ExportGeneratedEmailsInput::record_spec() {
    using R = ExportGeneratedEmailsInput;
    static const auto spec = RecordSpec<R>("ExportGeneratedEmailsInput")
                                 .required("emails", &R::emails)
                                 .required("format", &R::format)
                                 .optional("outputPath", &R::output_path);
    return spec;
}

// Takes bare addresses, unlike the export above. listId is required, since there is no global
// meaning for a move.
const RecordSpec<MoveGeneratedEmailsInput>& MoveGeneratedEmailsInput::record_spec() {
    using R = MoveGeneratedEmailsInput;
    static const auto spec = RecordSpec<R>("MoveGeneratedEmailsInput")
                                 .required("emails", &R::emails)
                                 .required("listId", &R::list_id)
                                 .required("consentSource", &R::consent_source);
    return spec;
}

} // namespace quill::records
