// Writing imported contacts: a new contact, an update of the matching one, a second contact or nothing, as the
// duplicate policy says, and each saved contact joins the import's list. The caller holds the transaction of a
// batch of rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "storage/sqlite.h"

namespace quill::contacts {

// One row, cleaned by the field rules: a value that broke its rule is already the empty text.
struct ImportedContact {
    std::int64_t row = 0;
    std::string email, first_name, last_name, display_name;
    bool display_name_custom = false;
    // Whether the file's own display-name cell was filled (the display name above may be formed from the names).
    bool display_name_given = false;
    std::string phone, address, postcode, country, country_code, company, job_title, birthday, language, language_code,
        currency, tax_number, lead_source, consent, notes, product, purpose;
    // Whether the file gave a consent; an update keeps the stored one otherwise.
    bool consent_given = false;
    nlohmann::json custom_values = nlohmann::json::object();
    std::string verification_status, verification_detail;
    // The sentences about this row's dropped values, reported once the row is saved.
    std::vector<std::string> messages;
};

enum class DuplicateAction { update, skip, duplicate };

// What happened to one row.
enum class ImportOutcome {
    inserted,
    inserted_duplicate,
    updated,
    skipped,
    // Matched, but the update would have given the contact another live contact's address.
    refused,
};

class ContactImportWriter {
  public:
    ContactImportWriter(storage::Connection& db, std::int64_t list_id, DuplicateAction action,
                        std::string consent_source);

    // Throws commands::UserError for a storage failure; the row may then be half written, so the caller rolls the
    // batch back.
    ImportOutcome save(const ImportedContact& contact);

  private:
    std::int64_t insert(const ImportedContact& contact, std::string_view failure);
    // Answers whether the contact was updated; false when another live contact holds the row's address.
    bool update(const ImportedContact& contact, std::int64_t id);
    void join_list(std::int64_t id);

    storage::Connection& db_;
    std::int64_t list_id_;
    DuplicateAction action_;
    std::string consent_source_;
};

} // namespace quill::contacts
