#include "contacts/contact_import_commit.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "accounts/domain_verdicts.h"
#include "accounts/email_verification.h"
#include "commands/errors.h"
#include "contacts/contact_import_analysis.h"
#include "contacts/contact_import_file.h"
#include "contacts/contact_import_store.h"
#include "contacts/custom_fields.h"
#include "contacts/field_rules.h"
#include "contacts/follow_ups.h"
#include "core/read_ahead.h"
#include "core/settings.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "storage/bulk_write_settings.h"
#include "storage/contact_pages.h"
#include "storage/contact_summaries.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

using commands::UserError;
using storage::storage_failure;

// Rows per transaction. Large enough that commits and the per-batch work (the search index's and the counts' bulk
// steps) do not dominate a big file, small enough that other writers wait only briefly (well under a second) for
// the lock. A batch's addresses are verified together, one lookup per domain not seen before, while the batch
// before it is written.
constexpr std::size_t kBatchRows = 20000;

std::optional<DuplicateAction> duplicate_action(std::string_view word) {
    if (word == "update") return DuplicateAction::update;
    if (word == "skip") return DuplicateAction::skip;
    if (word == "duplicate") return DuplicateAction::duplicate;
    return std::nullopt;
}

template <class Rule> bool passes(Rule&& rule) {
    try {
        rule();
        return true;
    } catch (const UserError&) {
        return false;
    }
}

// Everything the preparation of rows needs, read once per import.
struct ImportPlan {
    std::string unknown_action;
    nlohmann::json mappings;
    std::set<std::string> existing_keys;
    std::map<std::string, records::ContactCustomField> definitions;
    bool verify_addresses = false;
};

std::set<std::string> keys_of(const std::vector<records::ContactCustomField>& fields) {
    std::set<std::string> keys;
    for (const auto& field : fields)
        keys.insert(field.key);
    return keys;
}

// A definition for every unknown key of the file, its own when the file carries one. A key the table refuses (one
// that exists in another letter case, a type it does not allow) is passed over.
void create_unknown_fields(const core::AppState& state, const ContactImportOutline& outline,
                           const std::set<std::string>& existing) {
    auto db = storage::open_database(state.database_path);
    for (const auto& key : outline.custom_keys) {
        if (existing.contains(key)) continue;
        const auto given = std::find_if(outline.schema_fields.begin(), outline.schema_fields.end(),
                                        [&](const auto& f) { return f.key == key; });
        std::string label = key, type = "text", options = "[]";
        std::replace(label.begin(), label.end(), '_', ' ');
        if (given != outline.schema_fields.end()) {
            label = given->label;
            type = given->field_type;
            options = nlohmann::json(given->options).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
        try {
            db.prepare("INSERT OR IGNORE INTO contact_custom_fields (label, field_key, field_type, options_json) "
                       "VALUES (?1, ?2, ?3, ?4)")
                .bind_all(label, key, type, options)
                .run();
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to create imported custom field " + key + ": ", e.what());
        }
    }
}

// Unknown keys are kept, moved to the field the user chose, or dropped, as the policy says.
nlohmann::json known_custom_values(const nlohmann::json& values, const ImportPlan& plan) {
    nlohmann::json out = values;
    for (const auto& [key, value] : values.items()) {
        if (plan.existing_keys.contains(key) || plan.unknown_action == "create") continue;
        out.erase(key);
        if (plan.unknown_action != "map" || !plan.mappings.is_object()) continue;
        const auto target = plan.mappings.find(key);
        if (target == plan.mappings.end() || !target->is_string()) continue;
        const auto& name = target->get_ref<const std::string&>();
        if (plan.existing_keys.contains(name)) out[name] = value;
    }
    return out;
}

nlohmann::json checked_custom_values(const ContactImportRow& row, const ImportPlan& plan,
                                     std::vector<std::string>& messages) {
    nlohmann::json out = nlohmann::json::object();
    const auto known = known_custom_values(row.custom_values, plan);
    for (const auto& [key, value] : known.items()) {
        const auto definition = plan.definitions.find(key);
        if (definition == plan.definitions.end()) {
            out[key] = value;
            continue;
        }
        try {
            out[key] = normalize_custom_value(definition->second, value);
        } catch (const UserError& e) {
            messages.push_back("Row " + std::to_string(row.row) + ": " + e.sentence() +
                               " The invalid custom value was left empty.");
        }
    }
    return out;
}

// Sets every verification except the DNS verdict, which verify_batch adds for the whole batch; such a row is left
// with an empty status.
void set_verification(ImportedContact& c, const ImportPlan& plan) {
    if (c.email.empty() || !mail::has_valid_address_syntax(c.email, mail::AddressForm::address_only)) {
        c.verification_status = "incomplete";
        c.verification_detail = c.email.empty() ? "Email is required before this contact can receive a campaign."
                                                : "The imported email format is invalid.";
    } else if (!plan.verify_addresses) {
        c.verification_status = "unknown";
        c.verification_detail = "Verification was disabled during import.";
    }
}

// The row as it will be stored: every value that breaks its rule is left empty.
ImportedContact prepared_contact(ContactImportRow&& row, const ImportPlan& plan) {
    ImportedContact c;
    c.row = row.row;
    c.custom_values = checked_custom_values(row, plan, c.messages);
    c.email = std::move(row.email);
    c.first_name = std::move(row.first_name);
    c.last_name = std::move(row.last_name);
    c.display_name_given = !row.display_name.empty();
    c.display_name = row.display_name.empty() ? std::string(text::trim_white_space(c.first_name + " " + c.last_name))
                                              : std::move(row.display_name);
    c.display_name_custom = row.display_name_custom;
    if (!passes([&] { c.phone = validate_phone_number(row.phone); })) c.phone.clear();
    if (passes([&] { c.country_code = validate_name_and_code("Country", row.country, row.country_code); }))
        c.country = std::move(row.country);
    else
        c.country_code.clear();
    if (passes([&] { c.language_code = validate_name_and_code("Language", row.language, row.language_code); })) {
        c.language = std::move(row.language);
        c.language_code = text::fold_ascii_lower(c.language_code);
    } else {
        c.language_code.clear();
    }
    if (!passes([&] { c.currency = validate_currency(row.currency); })) c.currency.clear();
    if (passes([&] { validate_birthday(row.birthday); })) c.birthday = std::move(row.birthday);
    c.consent_given = !row.consent.empty();
    if (!passes([&] { c.consent = parse_consent(c.consent_given ? row.consent : "unknown"); })) c.consent = "unknown";
    c.address = std::move(row.address);
    c.postcode = std::move(row.postcode);
    c.company = std::move(row.company);
    c.job_title = std::move(row.job_title);
    c.tax_number = std::move(row.tax_number);
    c.lead_source = std::move(row.lead_source);
    c.notes = std::move(row.notes);
    c.product = std::move(row.product);
    c.purpose = std::move(row.purpose);
    set_verification(c, plan);
    return c;
}

void verify_batch(std::vector<ImportedContact>& batch, accounts::DomainVerdicts& verdicts) {
    std::vector<std::string> addresses;
    std::vector<ImportedContact*> waiting;
    for (auto& contact : batch) {
        if (!contact.verification_status.empty()) continue;
        addresses.push_back(contact.email);
        waiting.push_back(&contact);
    }
    if (addresses.empty()) return;
    auto answers = verdicts.verify_all(addresses);
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        waiting[i]->verification_status = std::move(answers[i].status);
        waiting[i]->verification_detail = std::move(answers[i].detail);
    }
}

void count(records::ImportResult& result, const ImportedContact& c, ImportOutcome outcome) {
    switch (outcome) {
    case ImportOutcome::inserted:
        ++result.imported.value;
        break;
    case ImportOutcome::inserted_duplicate:
        ++result.imported.value;
        ++result.duplicates.value;
        break;
    case ImportOutcome::updated:
        ++result.updated.value;
        ++result.duplicates.value;
        break;
    case ImportOutcome::skipped:
    case ImportOutcome::refused:
        ++result.skipped.value;
        ++result.duplicates.value;
        break;
    }
    if (c.verification_status == "invalid" || c.verification_status == "incomplete") ++result.invalid.value;
    if (c.verification_status == "risky") ++result.risky.value;
    result.messages.insert(result.messages.end(), c.messages.begin(), c.messages.end());
    if (outcome == ImportOutcome::refused)
        result.messages.push_back("Row " + std::to_string(c.row) + ": Another contact already uses the email address " +
                                  c.email + ", so this row was skipped.");
}

// The failure sentence, told how much of the file is already saved.
UserError partial_failure(const UserError& failure, std::uint64_t saved) {
    std::string sentence = failure.sentence();
    if (!sentence.ends_with('.')) sentence += '.';
    return UserError(sentence + " Rows saved before the failure: " + std::to_string(saved) + ".");
}

// The import connection's cache in KiB: half the file's size, within 16 MiB and 256 MiB. (The whole file's size
// was no faster, and cost as much memory again as the file.)
std::size_t import_cache_kib(std::size_t content_bytes) {
    return std::clamp<std::size_t>(content_bytes / 2 / 1024, 16 * 1024, 256 * 1024);
}

class BatchImport {
  public:
    BatchImport(const core::AppState& state, const records::ImportContactsInput& input, DuplicateAction action)
        : db_(storage::open_database(state.database_path)),
          // A large file's address indexes outgrow the usual cache, and every row looks up and inserts at random
          // places in them; a larger cache (only while importing) keeps those pages in memory. It grows with the
          // file (the indexes grow with the rows it adds), up to 256 MiB, so that a large import's memory stays a
          // small multiple of the file's size.
          tuned_(db_, import_cache_kib(input.content.size())),
          writer_(db_, input.list_id, action, std::string(text::trim_white_space(input.consent_source))) {}
    BatchImport(const BatchImport&) = delete;
    BatchImport& operator=(const BatchImport&) = delete;

    // Saves the batch in one transaction. When a row fails, the batch is rolled back and the rows before it are
    // saved again without it: the result of a savepoint per row, without a savepoint's cost on every row.
    void write(const std::vector<ImportedContact>& batch, records::ImportResult& result) {
        std::vector<ImportOutcome> outcomes;
        std::optional<UserError> failure;
        {
            auto tx = begin();
            in_bulk([&] {
                for (const auto& contact : batch) {
                    try {
                        outcomes.push_back(writer_.save(contact));
                    } catch (const UserError& e) {
                        failure = e;
                        return;
                    }
                }
            });
            if (!failure) {
                commit(tx);
                record(batch, outcomes, result);
                return;
            }
        } // rolled back
        try {
            auto tx = begin();
            in_bulk([&] {
                for (std::size_t i = 0; i < outcomes.size(); ++i)
                    writer_.save(batch[i]);
            });
            commit(tx);
            record(batch, outcomes, result);
        } catch (const UserError&) {
            // The rows before the failure could not be kept either; the count says so.
        }
        throw partial_failure(*failure, saved_);
    }

  private:
    // The batch's new contacts enter the search index, the counts and the page positions together, once its rows
    // are written.
    void in_bulk(const std::function<void()>& write) {
        try {
            storage::index_contacts_in_bulk(db_, [&] {
                storage::count_contacts_in_bulk(db_, [&] { storage::page_contacts_in_bulk(db_, write); });
            });
        } catch (const storage::SqliteError& e) {
            throw partial_failure(storage_failure("Unable to index the imported contacts: ", e.what()), saved_);
        }
    }
    storage::Transaction begin() {
        try {
            return storage::Transaction(db_);
        } catch (const storage::SqliteError& e) {
            throw partial_failure(storage_failure("Unable to start the contact import: ", e.what()), saved_);
        }
    }
    void commit(storage::Transaction& tx) {
        try {
            tx.commit();
        } catch (const storage::SqliteError& e) {
            throw partial_failure(storage_failure("Unable to save an imported contact: ", e.what()), saved_);
        }
    }
    // Counts the committed rows of a batch.
    void record(const std::vector<ImportedContact>& batch, const std::vector<ImportOutcome>& outcomes,
                records::ImportResult& result) {
        for (std::size_t i = 0; i < outcomes.size(); ++i) {
            count(result, batch[i], outcomes[i]);
            if (outcomes[i] != ImportOutcome::skipped && outcomes[i] != ImportOutcome::refused) ++saved_;
        }
    }
    storage::Connection db_;
    storage::BulkWriteSettings tuned_;
    ContactImportWriter writer_;
    std::uint64_t saved_ = 0;
};

ImportPlan prepare_plan(const core::AppState& state, const records::ImportContactsInput& input,
                        const ContactImportOutline& outline, bool verify_addresses) {
    ImportPlan plan;
    plan.unknown_action = input.unknown_field_action;
    plan.mappings = input.field_mappings;
    plan.verify_addresses = verify_addresses;
    plan.existing_keys = keys_of(list_contact_custom_fields(state, true));
    if (plan.unknown_action == "create") create_unknown_fields(state, outline, plan.existing_keys);
    for (auto& field : list_contact_custom_fields(state, true))
        plan.definitions.emplace(field.key, std::move(field));
    return plan;
}

} // namespace

records::ImportResult import_contacts(const core::AppState& state, const records::ImportContactsInput& input,
                                      const AddressVerifier& verify) {
    require_consent_source(input);
    const bool verify_addresses = core::get_settings(state.database_path).verify_before_import;
    // Rows with errors are saved as incomplete once the user agreed; only then is judging them again unneeded. The
    // file is read in full either way, so that an unreadable record stops the import before anything is written.
    ContactImportOutline outline;
    if (input.continue_on_errors) {
        outline = read_contact_import_outline(input);
    } else {
        auto check = check_contact_import(state.database_path, input, false);
        if (check.has_errors)
            throw UserError("Review the import errors and choose Continue import to keep incomplete rows.");
        outline = std::move(check.outline);
    }
    const auto action = duplicate_action(input.duplicate_action);
    if (!action) throw UserError("Choose how duplicate contacts should be handled.");
    const auto& unknown = input.unknown_field_action;
    if (unknown != "create" && unknown != "map" && unknown != "reject")
        throw UserError("Choose how unknown custom fields should be handled.");

    const auto plan = prepare_plan(state, input, outline, verify_addresses);
    records::ImportResult result;
    BatchImport import(state, input, *action);
    accounts::DomainVerdicts verdicts(verify);
    ContactImportReader reader(input.filename, input.content);
    // The next batch is read, cleaned and verified while the last one is written. Its addresses are verified
    // before its transaction opens, so no lock is held over DNS.
    core::ReadAhead<std::vector<ImportedContact>> batches([&]() -> std::optional<std::vector<ImportedContact>> {
        std::vector<ImportedContact> batch;
        for (auto row = reader.next(); row; row = reader.next()) {
            batch.push_back(prepared_contact(std::move(*row), plan));
            if (batch.size() == kBatchRows) break;
        }
        if (batch.empty()) return std::nullopt;
        verify_batch(batch, verdicts);
        return batch;
    });
    while (auto batch = batches.next())
        import.write(*batch, result);
    run_contact_sync_quietly(state.database_path);
    return result;
}

records::ImportResult import_contacts(const core::AppState& state, const records::ImportContactsInput& input) {
    return import_contacts(state, input, [](std::string_view address) {
        return accounts::verify_email_address(address, mail::AddressForm::address_only);
    });
}

} // namespace quill::contacts
