/*
 * Gathers from the database and the request what one message needs before it is built. Account,
 * contact and signature are read through separate connections, opened inside the function that
 * uses them. An address without a stored contact gets one assembled in memory from the typed name,
 * and nothing here writes it back. Cc and Bcc fields are split and checked without the database,
 * against the caller's set of addresses already used.
 */
#include "outbox/individual_lookups.h"

#include "accounts/smtp_accounts.h"
#include "commands/errors.h"
#include "contacts/contact_query.h"
#include "core/app_state.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::outbox {

using namespace mail;

namespace {

using commands::UserError;

// The byte length of the UTF-8 character that starts with `lead` (1 for a stray byte).
std::size_t utf8_length(unsigned char lead) {
    // Tested from the highest down, since a four-byte lead such as 0xf0 also passes the lower
    // limits; a continuation byte (0x80 to 0xbf) falls through to 1.
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

// The runs of non-white-space characters of `name`, which is already trimmed.
std::vector<std::string_view> words_of(std::string_view name) {
    std::vector<std::string_view> words;
    while (!name.empty()) {
        std::size_t end = 0;
        while (end < name.size()) {
            // Whole characters are tested because some white space takes several bytes in UTF-8;
            // substr shortens a character cut off at the end, so the scan stays inside the name.
            const std::string_view character = name.substr(end, utf8_length(static_cast<unsigned char>(name[end])));
            if (text::is_blank(character)) break;
            end += character.size();
        }
        words.push_back(name.substr(0, end));
        // Trimming drops the whole gap, so no empty word arises; the words are views into the
        // caller's text.
        name = text::trim_white_space(name.substr(end));
    }
    return words;
}

} // namespace

records::SmtpAccount read_sending_account(const std::filesystem::path& database_path, std::int64_t account_id) {
    auto db = storage::open_database(database_path);
    const auto account = storage::or_fail("Unable to read the sending account: ",
                                          [&] { return accounts::find_smtp_account(db, account_id); });
    if (!account) throw UserError("The selected sending account no longer exists.");
    return *account;
}

records::Contact find_contact_by_email(const std::filesystem::path& database_path, const std::string& address,
                                       std::string_view recipient_name) {
    auto db = storage::open_database(database_path);
    auto contact = storage::or_fail("Unable to read the recipient contact: ",
                                    [&] { return contacts::find_live_contact_by_address(db, address); });
    if (contact) return std::move(*contact);
    return made_up_contact(address, recipient_name);
}

records::Contact made_up_contact(const std::string& address, std::string_view recipient_name) {
    const std::string_view name = text::trim_white_space(recipient_name);
    const std::vector<std::string_view> words = words_of(name);
    records::Contact c;
    c.email = address;
    if (!words.empty()) c.first_name = std::string(words.front());
    // For "Ada King Lovelace" the first name is "Ada" and the last name "King Lovelace", with one
    // space whatever gap was typed; display_name keeps the inner spacing.
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (i > 1) c.last_name += ' ';
        c.last_name.append(words[i]);
    }
    c.display_name = std::string(name);
    c.display_name_custom = !name.empty();
    c.consent = "unknown";
    c.status = "subscribed";
    c.custom_fields = nlohmann::json::object();
    c.created_at = core::rfc3339_utc_now();
    return c;
}

campaigns::SignatureAdditions load_signature_html(const std::filesystem::path& database_path,
                                                  std::optional<std::int64_t> signature_id) {
    if (!signature_id) return {};
    auto db = storage::open_database(database_path);
    return campaigns::signature_additions(db, signature_id);
}

std::vector<std::string> validate_email_field(const std::vector<std::string>& entries, std::string_view label,
                                              std::set<std::string>& taken) {
    std::vector<std::string> addresses;
    for (const std::string& entry : entries) {
        std::size_t at = 0;
        while (at <= entry.size()) {
            // For "a;b" end is 1, then 3 because npos is cut to the size; at then becomes 4, past
            // the end, and the loop stops.
            const std::size_t end = std::min(entry.find_first_of(";,", at), entry.size());
            std::string piece = normalize_email_address(std::string_view(entry).substr(at, end - at));
            at = end + 1;
            if (piece.empty() || taken.contains(piece)) continue;
            if (!has_valid_address_syntax(piece, AddressForm::address_only))
                throw UserError("Enter a valid " + std::string(label) + " email address: " + piece);
            // Copied into the set before the move below empties it.
            taken.insert(piece);
            addresses.push_back(std::move(piece));
        }
    }
    return addresses;
}

} // namespace quill::outbox
