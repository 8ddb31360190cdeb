// The contact record that the sibling products exchange through the shared folder, and its consent rule.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quill::contactsync {

// One custom field value with the definition it was published under.
struct SyncVariable {
    std::string label;
    std::string variable_type;
    std::vector<std::string> options;
    nlohmann::json value;

    bool operator==(const SyncVariable&) const = default;
};

// Keyed by custom field key; std::map orders the keys by their bytes, as the file requires.
using SyncVariables = std::map<std::string, SyncVariable>;

// Fields in the order the file writes them and the array form lists them.
struct SyncContact {
    std::string first_name;
    std::string last_name;
    std::string display_name;
    bool display_name_custom = false;
    std::string email;
    std::string phone;
    std::string address;
    std::string postal_code;
    std::string country_name;
    std::string country_code;
    std::string company;
    std::string job_title;
    std::string birthday;
    std::string language;
    std::string language_code;
    std::string currency_code;
    std::string tax_number;
    std::string lead_source;
    std::string consent;
    std::string notes;
    std::string telegram_username;
    std::string telegram_user_id;
    std::string contact_type;
    std::optional<std::int64_t> payment_terms_days;
    bool is_incomplete = false;
    SyncVariables variables;

    bool operator==(const SyncContact&) const = default;
};

// "opt_in", "opt_out" or "unknown" for any consent text.
std::string_view normalize_consent(std::string_view text);

} // namespace quill::contactsync
