/*
 * Gathers and checks what an individual message is built from: the sending account, the recipient
 * as a contact, the signature and the address lists. Each database function opens its own
 * connection, binds its values and turns a SQLite error raised while querying into a UserError. A
 * missing account or signature stops the send with an error, whereas an unknown recipient is given
 * a contact made up in memory. validate_email_field needs no database; its calls are linked only
 * through the set of taken addresses the caller passes in.
 */
#include "mail/individual_lookups.h"

#include "commands/errors.h"
#include "core/app_state.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::mail {

namespace {

using commands::UserError;

// The contact table's thirty columns in record order, read as the contacts subsystem reads them (which this library
// cannot link: it sits above the mail library).
constexpr std::string_view kContactColumns =
    "c.id, c.email, c.first_name, c.last_name, c.display_name, c.display_name_custom, c.phone, c.address, "
    "c.postcode, c.country, c.country_code, c.company, c.job_title, c.birthday, c.language, c.language_code, "
    "c.currency, c.tax_number, c.lead_source, c.consent, c.notes, c.product, c.custom_fields, c.purpose, "
    "c.verification_status, c.verification_detail, c.consent_source, c.consent_at, c.status, c.created_at";

// Columns are fetched by name, so each name used here has to appear in kContactColumns. A new
// contact field needs a change in both places.
records::Contact contact_from_row(const storage::Row& row) {
    records::Contact c;
    c.id = row.get<std::int64_t>("id");
    c.display_name_custom = row.get<bool>("display_name_custom");
    c.custom_fields = records::custom_fields_from_stored(row.get<std::string>("custom_fields"));
    // Pairs each plain text member with its column, for the loop below to copy. The id, the flag
    // and the custom fields are set above because they need another type or a conversion.
    const std::pair<std::string records::Contact::*, std::string_view> texts[] = {
        {&records::Contact::email, "email"},
        {&records::Contact::first_name, "first_name"},
        {&records::Contact::last_name, "last_name"},
        {&records::Contact::display_name, "display_name"},
        {&records::Contact::phone, "phone"},
        {&records::Contact::address, "address"},
        {&records::Contact::postcode, "postcode"},
        {&records::Contact::country, "country"},
        {&records::Contact::country_code, "country_code"},
        {&records::Contact::company, "company"},
        {&records::Contact::job_title, "job_title"},
        {&records::Contact::birthday, "birthday"},
        {&records::Contact::language, "language"},
        {&records::Contact::language_code, "language_code"},
        {&records::Contact::currency, "currency"},
        {&records::Contact::tax_number, "tax_number"},
        {&records::Contact::lead_source, "lead_source"},
        {&records::Contact::consent, "consent"},
        {&records::Contact::notes, "notes"},
        {&records::Contact::product, "product"},
        {&records::Contact::purpose, "purpose"},
        {&records::Contact::verification_status, "verification_status"},
        {&records::Contact::verification_detail, "verification_detail"},
        {&records::Contact::consent_source, "consent_source"},
        {&records::Contact::consent_at, "consent_at"},
        {&records::Contact::status, "status"},
        {&records::Contact::created_at, "created_at"},
    };
    for (const auto& [field, name] : texts)
        c.*field = row.get<std::string>(name);
    return c;
}

records::SmtpAccount account_from_row(const storage::Row& row) {
    records::SmtpAccount a;
    a.id = row.get<std::int64_t>("id");
    a.name = row.get<std::string>("name");
    a.provider = row.get<std::string>("provider");
    a.host = row.get<std::string>("host");
    a.port = row.get<std::int64_t>("port");
    a.security = row.get<std::string>("security");
    a.username = row.get<std::string>("username");
    a.from_email = row.get<std::string>("from_email");
    a.reply_to_email = row.get<std::string>("reply_to_email");
    a.from_name = row.get<std::string>("from_name");
    a.default_limit = row.get<std::int64_t>("default_limit");
    a.is_active = row.get<bool>("is_active");
    a.is_verified = row.get<bool>("is_verified");
    a.verification_recipient = row.get<std::string>("verification_recipient");
    // Read as an optional, so a NULL column stays distinct from an empty text.
    a.last_tested_at = row.get<std::optional<std::string>>("last_tested_at");
    a.created_at = row.get<std::string>("created_at");
    return a;
}

// The byte length of the UTF-8 character that starts with `lead` (1 for a stray byte).
std::size_t utf8_length(unsigned char lead) {
    // Tested from the highest lead downwards: 0xe3 gives 3. Continuation bytes from 0x80 to 0xbf
    // fall through to 1, so a walk over malformed text still moves forward.
    if (lead >= 0xf0) return 4;
    if (lead >= 0xe0) return 3;
    if (lead >= 0xc0) return 2;
    return 1;
}

// The runs of non-white-space characters of `name`, which is already trimmed.
std::vector<std::string_view> words_of(std::string_view name) {
    // The words are views into the text behind `name` and are valid only as long as that text is.
    // Leading white space would produce an empty first word, hence the need for a trimmed name.
    std::vector<std::string_view> words;
    while (!name.empty()) {
        std::size_t end = 0;
        while (end < name.size()) {
            // substr clips at the end of the name, so a character cut short there is taken with
            // the bytes it has. Adding its real size, not the expected one, keeps `end` within the
            // name.
            const std::string_view character = name.substr(end, utf8_length(static_cast<unsigned char>(name[end])));
            if (text::is_blank(character)) break;
            end += character.size();
        }
        words.push_back(name.substr(0, end));
        // Trimming removes the whole run of white space, so several blanks between two words give
        // no empty word.
        name = text::trim_white_space(name.substr(end));
    }
    return words;
}

} // namespace

// is_active and is_verified are returned but not tested, so a caller that needs an active or
// verified account has to look at them itself.
records::SmtpAccount read_sending_account(const std::filesystem::path& database_path, std::int64_t account_id) {
    // Opened outside the try block, so a failure to open keeps the error open_database raises and
    // does not get the sentence below.
    auto db = storage::open_database(database_path);
    try {
        auto query = db.prepare("SELECT id, name, provider, host, port, security, username, from_email, "
                                "reply_to_email, from_name, default_limit, is_active, is_verified, "
                                "verification_recipient, last_tested_at, created_at FROM smtp_accounts WHERE id = ?1");
        query.bind(1, account_id);
        const storage::Row row(query);
        // The columns may be read only after step() has reported a row; no row means that the id
        // is unknown.
        if (!query.step()) throw UserError("The selected sending account no longer exists.");
        return account_from_row(row);
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to read the sending account: ") + e.what());
    }
}

records::Contact find_contact_by_email(const std::filesystem::path& database_path, const std::string& address,
                                       std::string_view recipient_name) {
    auto db = storage::open_database(database_path);
    try {
        // Only the column is lower-cased in the comparison, so `address` must arrive in lower case
        // to match. Deleted and archived contacts are passed over, and among several matches the
        // one updated last wins.
        std::string sql = "SELECT ";
        sql.append(kContactColumns)
            .append("\nFROM contacts c\n")
            .append("WHERE lower(c.email) = ?1 AND c.status <> 'deleted' AND c.archived_at IS NULL\n")
            .append("ORDER BY c.updated_at DESC LIMIT 1");
        auto query = db.prepare(sql);
        query.bind(1, address);
        const storage::Row row(query);
        if (query.step()) return contact_from_row(row);
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to read the recipient contact: ") + e.what());
    }
    // Reached only when the query ran and found nothing; a failing query has thrown by now and is
    // not mistaken for an unknown recipient.
    return made_up_contact(address, recipient_name);
}

// Builds the contact in memory and stores nothing. The first word becomes the first name and the
// others, joined by single spaces, the last name: "Ann  van Dyk" gives "Ann" and "van Dyk", while
// the display name keeps the double space. A single word leaves the last name empty, and a blank
// name leaves all three empty.
records::Contact made_up_contact(const std::string& address, std::string_view recipient_name) {
    const std::string_view name = text::trim_white_space(recipient_name);
    const std::vector<std::string_view> words = words_of(name);
    records::Contact c;
    c.email = address;
    if (!words.empty()) c.first_name = std::string(words.front());
    for (std::size_t i = 1; i < words.size(); ++i) {
        if (i > 1) c.last_name += ' ';
        c.last_name.append(words[i]);
    }
    c.display_name = std::string(name);
    // Marked as custom only when a name was given.
    c.display_name_custom = !name.empty();
    c.consent = "unknown";
    c.status = "subscribed";
    c.custom_fields = nlohmann::json::object();
    c.created_at = core::rfc3339_utc_now();
    return c;
}

SignatureAdditions load_signature_html(const std::filesystem::path& database_path,
                                       std::optional<std::int64_t> signature_id) {
    // No signature chosen is a normal case: both additions stay empty and the database is not
    // opened.
    if (!signature_id) return {};
    auto db = storage::open_database(database_path);
    std::string html;
    std::string plain;
    try {
        auto query = db.prepare("SELECT html_content, text_content FROM email_signatures WHERE id = ?1");
        query.bind(1, *signature_id);
        const storage::Row row(query);
        if (!query.step()) throw UserError("The selected email signature no longer exists.");
        html = row.get<std::string>("html_content");
        plain = row.get<std::string>("text_content");
    } catch (const storage::SqliteError&) {
        // A read error is reported with the same sentence as a missing row, without the SQLite
        // message.
        throw UserError("The selected email signature no longer exists.");
    }
    SignatureAdditions additions;
    // The two forms are judged separately, so a signature with only plain text adds no empty div
    // to the HTML body, and the reverse adds no blank lines to the text. The leading breaks set
    // the signature apart from the message.
    if (!text::is_blank(html)) additions.html = "<br><br><div class=\"quillstone-signature\">" + html + "</div>";
    if (!text::is_blank(plain)) additions.text = "\n\n" + plain;
    return additions;
}

// Splits the entries into single addresses and returns them normalised, in the order of their
// first appearance. `taken` is both read and extended: passing one set to several calls drops an
// address from a later field when an earlier one has it. If a piece is refused, the addresses
// accepted before it remain in the set.
std::vector<std::string> validate_email_field(const std::vector<std::string>& entries, std::string_view label,
                                              std::set<std::string>& taken) {
    std::vector<std::string> addresses;
    for (const std::string& entry : entries) {
        std::size_t at = 0;
        while (at <= entry.size()) {
            // Without a further separator find_first_of returns npos, which min turns into the end
            // of the entry.
            const std::size_t end = std::min(entry.find_first_of(";,", at), entry.size());
            std::string piece = normalize_email_address(std::string_view(entry).substr(at, end - at));
            // Moved on before the `continue` below; otherwise an empty or repeated piece would be
            // looked at forever.
            at = end + 1;
            if (piece.empty() || taken.contains(piece)) continue;
            if (!has_valid_address_syntax(piece, AddressForm::address_only))
                throw UserError("Enter a valid " + std::string(label) + " email address: " + piece);
            // Copied into the set first, because the next line moves the text out of `piece`.
            taken.insert(piece);
            addresses.push_back(std::move(piece));
        }
    }
    return addresses;
}

} // namespace quill::mail
