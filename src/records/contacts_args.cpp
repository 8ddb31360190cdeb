/*
 * Describes how the arguments of the contact commands map from JSON keys to struct fields. Each
 * record_spec() builds its table once, in a local static, and hands out the same reference
 * afterwards. The table sorts keys into three kinds: required ones, optional ones whose
 * std::optional field can stay none, and defaulted ones that name a fallback value. Moving a key
 * from one kind to another changes which calls are accepted, so it has to be matched by the
 * field's type and by the callers.
 */
#include "records/contacts_args.h"

#include "commands/arg_reader.h"

namespace quill::records {

using commands::RecordSpec;

const RecordSpec<ContactQuery>& ContactQuery::record_spec() {
    using R = ContactQuery;
    // Every key is optional, so an empty object is a valid query. The std::optional fields keep
    // "not given" apart from a real value: archived = false asks for contacts that are not
    // archived, while a missing archived key does not filter on it at all.
    static const auto spec = RecordSpec<R>("ContactQuery")
                                 .optional("listId", &R::list_id)
                                 .optional("archived", &R::archived)
                                 .optional("search", &R::search)
                                 .optional("country", &R::country)
                                 .optional("company", &R::company)
                                 .optional("language", &R::language)
                                 .optional("consent", &R::consent)
                                 .optional("leadSource", &R::lead_source)
                                 .optional("product", &R::product)
                                 .optional("purpose", &R::purpose)
                                 .optional("verificationStatus", &R::verification_status)
                                 .optional("status", &R::status)
                                 .optional("limit", &R::limit)
                                 .optional("offset", &R::offset);
    return spec;
}

const RecordSpec<SaveContactInput>& SaveContactInput::record_spec() {
    using R = SaveContactInput;
    // The shared fallback for the defaulted text keys below. It is constructed on every call, but
    // the static initialiser that uses it runs only on the first.
    const std::string empty;
    // A missing defaulted key cannot be told from one sent with the fallback value, because these
    // fields are plain strings and a bool. Saving an existing contact without "phone" therefore
    // carries the fallback, not a request to keep the old number; BulkUpdateContactsInput uses
    // optional fields for that. The "unknown" given for consent repeats the initialiser in the
    // struct, so change both together.
    static const auto spec = RecordSpec<R>("SaveContactInput")
                                 .optional("id", &R::id)
                                 .required("listId", &R::list_id)
                                 .required("email", &R::email)
                                 .required("firstName", &R::first_name)
                                 .required("lastName", &R::last_name)
                                 .required("displayName", &R::display_name)
                                 .defaulted("displayNameCustom", &R::display_name_custom, false)
                                 .defaulted("phone", &R::phone, empty)
                                 .defaulted("address", &R::address, empty)
                                 .defaulted("postcode", &R::postcode, empty)
                                 .required("country", &R::country)
                                 .defaulted("countryCode", &R::country_code, empty)
                                 .defaulted("company", &R::company, empty)
                                 .defaulted("jobTitle", &R::job_title, empty)
                                 .defaulted("birthday", &R::birthday, empty)
                                 .defaulted("language", &R::language, empty)
                                 .defaulted("languageCode", &R::language_code, empty)
                                 .defaulted("currency", &R::currency, empty)
                                 .defaulted("taxNumber", &R::tax_number, empty)
                                 .defaulted("leadSource", &R::lead_source, empty)
                                 .defaulted("consent", &R::consent, std::string("unknown"))
                                 .defaulted("notes", &R::notes, empty)
                                 .required("product", &R::product)
                                 .required("purpose", &R::purpose)
                                 .required("customFields", &R::custom_fields)
                                 .required("consentSource", &R::consent_source)
                                 .required("status", &R::status);
    return spec;
}

const RecordSpec<BulkUpdateContactsInput>& BulkUpdateContactsInput::record_spec() {
    using R = BulkUpdateContactsInput;
    // Only the ids are required. The other fields are optional so that none can mean "leave
    // alone", while a text that is given, even an empty one, counts as a new value. Email, names,
    // phone and notes have no key here, so this record cannot change them in bulk.
    static const auto spec = RecordSpec<R>("BulkUpdateContactsInput")
                                 .required("contactIds", &R::contact_ids)
                                 .optional("country", &R::country)
                                 .optional("countryCode", &R::country_code)
                                 .optional("company", &R::company)
                                 .optional("jobTitle", &R::job_title)
                                 .optional("language", &R::language)
                                 .optional("languageCode", &R::language_code)
                                 .optional("currency", &R::currency)
                                 .optional("leadSource", &R::lead_source)
                                 .optional("consent", &R::consent)
                                 .optional("product", &R::product)
                                 .optional("purpose", &R::purpose)
                                 .optional("consentSource", &R::consent_source)
                                 .optional("status", &R::status)
                                 .optional("customFields", &R::custom_fields);
    return spec;
}

const RecordSpec<ImportContactsInput>& ImportContactsInput::record_spec() {
    using R = ImportContactsInput;
    // The four defaults repeat the struct's initialisers and must stay in step with them. Both
    // action keys are plain text, so this table does not limit which words they hold. The fallback
    // for fieldMappings is a default-constructed nlohmann::json, which is null and not an empty
    // object; that keeps "no mappings given" apart from "an empty mapping given".
    static const auto spec = RecordSpec<R>("ImportContactsInput")
                                 .required("listId", &R::list_id)
                                 .required("filename", &R::filename)
                                 .required("content", &R::content)
                                 .required("consentSource", &R::consent_source)
                                 .defaulted("duplicateAction", &R::duplicate_action, std::string("update"))
                                 .defaulted("unknownFieldAction", &R::unknown_field_action, std::string("create"))
                                 .defaulted("fieldMappings", &R::field_mappings, nlohmann::json())
                                 .defaulted("continueOnErrors", &R::continue_on_errors, false);
    return spec;
}

const RecordSpec<MoveContactsToListInput>& MoveContactsToListInput::record_spec() {
    using R = MoveContactsToListInput;
    // One target list serves all the ids; a contact's current list is not part of the request.
    static const auto spec = RecordSpec<R>("MoveContactsToListInput")
                                 .required("contactIds", &R::contact_ids)
                                 .required("listId", &R::list_id);
    return spec;
}

const RecordSpec<SetContactsArchivedInput>& SetContactsArchivedInput::record_spec() {
    using R = SetContactsArchivedInput;
    // archived is required although the struct starts it at false: false means restore, so a
    // default would turn a forgotten key into a restore of every listed contact.
    static const auto spec = RecordSpec<R>("SetContactsArchivedInput")
                                 .required("contactIds", &R::contact_ids)
                                 .required("archived", &R::archived);
    return spec;
}

const RecordSpec<SaveContactCustomFieldInput>& SaveContactCustomFieldInput::record_spec() {
    using R = SaveContactCustomFieldInput;
    // Options may be left out and then fall back to an empty list, since not every field offers
    // choices. fieldType is plain text here, with no fixed set of words as ContactSyncMode has.
    static const auto spec = RecordSpec<R>("SaveContactCustomFieldInput")
                                 .optional("id", &R::id)
                                 .required("label", &R::label)
                                 .required("key", &R::key)
                                 .required("fieldType", &R::field_type)
                                 .defaulted("options", &R::options, std::vector<std::string>());
    return spec;
}

const RecordSpec<UpdateContactSyncInput>& UpdateContactSyncInput::record_spec() {
    using R = UpdateContactSyncInput;
    // The mode must be sent even when the call is only meant to switch one peer, so such a caller
    // has to repeat the current mode. The table does not tie appId to enabled: either can arrive
    // alone, and the code using the record has to check for both.
    static const auto spec = RecordSpec<R>("UpdateContactSyncInput")
                                 .required("mode", &R::mode)
                                 .optional("appId", &R::app_id)
                                 .optional("enabled", &R::enabled);
    return spec;
}

} // namespace quill::records
