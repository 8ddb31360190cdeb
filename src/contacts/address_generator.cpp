/*
 * Builds batches of made-up addresses at one domain and, as a separate step, saves chosen ones as
 * contacts on a list. Generation cleans the domain, settles one outcome for the whole batch, then
 * draws random name combinations until it has enough distinct ones. Saving gets its addresses back
 * from the caller as text, so it normalises them and checks their syntax itself, then does its
 * lookups and inserts in one transaction. The contact sync starts after the commit, once that
 * connection is closed.
 */
#include "contacts/address_generator.h"

#include <array>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "accounts/email_verification.h"
#include "commands/errors.h"
#include "contacts/follow_ups.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "storage/database.h"
#include "storage/row_reader.h"

namespace quill::contacts {

namespace {

using commands::UserError;
using storage::storage_failure;

// The refusal text in generate_random_emails spells this number out, so the two change together.
constexpr std::uint64_t kMaxGenerated = 5000;

// Names stay lower-case ASCII, since local_part joins them as they are and takes a one-byte
// initial with substr.
constexpr std::array<std::string_view, 23> kFirstNames = {
    "alex", "amira",  "ben",  "chloe",  "daniel", "elena", "farah", "grace", "haruto", "isabella", "james", "kai",
    "lina", "marcus", "nora", "oliver", "priya",  "ryan",  "sofia", "tariq", "wei",    "yuna",     "zara"};
constexpr std::array<std::string_view, 23> kLastNames = {
    "adams",  "aziz",   "chen",  "davis",  "fernandez", "garcia", "hassan", "ito", "johansson", "khan", "lee",  "lim",
    "martin", "nguyen", "patel", "rahman", "rossi",     "santos", "smith",  "tan", "walker",    "wong", "young"};

// The pattern runs from 0 to 7, with 7 taking the default branch. For alex, smith and 42 the
// results are, in order: alex.smith, alexsmith, alex_smith, asmith, alex.smith42, alexs42, alex_42
// and a.smith.42. Different draws can meet in one text: pattern 3 gives asmith for both alex and
// amira, which is why the caller filters repeats.
std::string local_part(std::string_view first, std::string_view last, int number, int pattern) {
    const std::string f(first), l(last), n = std::to_string(number);
    switch (pattern) {
    case 0:
        return f + "." + l;
    case 1:
        return f + l;
    case 2:
        return f + "_" + l;
    case 3:
        return f.substr(0, 1) + l;
    case 4:
        return f + "." + l + n;
    case 5:
        return f + l.substr(0, 1) + n;
    case 6:
        return f + "_" + n;
    default:
        return f.substr(0, 1) + "." + l + "." + n;
    }
}

// Outer white space goes first, then each leading @, then the case: " @@Example.COM " becomes
// example.com.
std::string normalized_domain(std::string_view domain) {
    std::string_view trimmed = text::trim_white_space(domain);
    while (!trimmed.empty() && trimmed.front() == '@')
        trimmed.remove_prefix(1);
    std::string out = text::to_unicode_lower(trimmed);
    // An @ still present sits inside the text, so a full address is refused here, as is a URL for
    // its slashes and a name without a dot, such as localhost.
    if (out.empty() || out.find_first_of(" /@\\") != std::string::npos || out.find('.') == std::string::npos)
        throw UserError("Enter a valid email domain, such as example.com.");
    return out;
}

// The outcome every address of the call carries.
std::pair<std::string, std::string> batch_outcome(bool verify, const std::string& domain,
                                                  const AddressVerifier& verifier) {
    // Without a request the verifier is not called, so the batch costs no lookup.
    if (!verify) return {"unverified", "Verification was not requested."};
    auto probe = verifier("quillstone-check@" + domain);
    // A valid probe speaks only for the domain, since the probed mailbox is not one of the
    // generated ones; risky is therefore the best outcome. Any other status marks the whole batch
    // invalid and passes on the probe's own detail.
    if (probe.status == "valid")
        return {"risky", "Syntax and domain MX records are valid; the randomly generated mailbox cannot be confirmed "
                         "without consent from its owner."};
    return {"invalid", std::move(probe.detail)};
}

// The live contact holding the address (the lowest id), by the indexed normalised address.
std::optional<std::int64_t> existing_contact(storage::Statement& find, const std::string& address) {
    try {
        // The statement is shared by the whole loop, and SQLite refuses new bindings on a
        // statement that has been stepped but not reset.
        find.reset();
        find.bind(1, address);
        if (!find.step()) return std::nullopt;
        return find.column<std::int64_t>(0);
    } catch (const storage::SqliteError& e) {
        throw storage_failure("Unable to read generated contact: ", e.what());
    }
}

} // namespace

std::vector<records::EmailVerification> generate_random_emails(const records::GenerateRandomEmailsInput& input,
                                                               const AddressVerifier& verify) {
    if (input.count < 1 || input.count > kMaxGenerated)
        throw UserError("Generate between 1 and 5,000 email addresses at a time.");
    const std::string domain = normalized_domain(input.domain);
    // Settled before the loop, so 5,000 addresses still cost one probe, and after the count and
    // domain checks, so refused input costs none.
    const auto [status, detail] = batch_outcome(input.verify, domain, verify);

    std::mt19937_64 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> first(0, kFirstNames.size() - 1), last(0, kLastNames.size() - 1);
    std::uniform_int_distribution<int> number(1, 9999), pattern(0, 7);
    std::vector<records::EmailVerification> out;
    out.reserve(input.count);
    std::unordered_set<std::string> seen;
    // A repeat is drawn again and not counted, so the result has exactly the requested size. The
    // loop cannot run out of addresses: pattern 4 alone has 23 * 23 * 9,999 = 5,289,471 distinct
    // results against a limit of 5,000.
    while (out.size() < input.count) {
        // Drawn in this order, the number even for patterns without one.
        const auto f = first(random);
        const auto l = last(random);
        const int n = number(random);
        const int p = pattern(random);
        std::string address = local_part(kFirstNames[f], kLastNames[l], n, p) + "@" + domain;
        // The set stores a copy, so the address is still whole for the move below.
        if (!seen.insert(address).second) continue;
        out.push_back({std::move(address), status, detail});
    }
    return out;
}

// Supplies the real check as the verifier; the other overload lets a caller pass one that does no
// lookup.
std::vector<records::EmailVerification> generate_random_emails(const records::GenerateRandomEmailsInput& input) {
    return generate_random_emails(input, [](std::string_view address) {
        return accounts::verify_email_address(address, mail::AddressForm::address_only);
    });
}

std::uint64_t move_generated_emails_to_list(const core::AppState& state,
                                            const records::MoveGeneratedEmailsInput& input) {
    if (input.emails.empty()) throw UserError("Select generated email addresses to move.");
    // White space alone counts as no source, and the trimmed text is what new contacts store.
    const std::string consent_source(text::trim_white_space(input.consent_source));
    if (consent_source.empty())
        throw UserError("Record a lawful consent source before adding generated addresses to contacts.");
    std::uint64_t added = 0;
    {
        auto db = storage::open_database(state.database_path);
        // The optional lets the transaction start inside the try and still live until the commit.
        // Declared after db, it is destroyed first, while the connection is still open.
        std::optional<storage::Transaction> tx;
        try {
            tx.emplace(db);
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to start adding generated contacts: ", e.what());
        }
        bool list_exists = false;
        try {
            list_exists = email_list_exists(db, input.list_id);
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to check the contact list: ", e.what());
        }
        if (!list_exists) throw UserError("Create or select a contact list first.");

        // Inputs that normalise to the same text fold into one entry, so each address is looked up
        // and counted once.
        std::set<std::string> addresses;
        for (const auto& email : input.emails)
            addresses.insert(mail::normalize_email_address(email));
        // Deleted contacts do not match, so an address held only by a deleted contact gets a new
        // row. SQLite uses an index on an expression only when the query writes the same
        // expression, so changing lower(trim(email)) here can turn each lookup into a table scan.
        auto find = db.prepare("SELECT id FROM contacts WHERE lower(trim(email)) = lower(?1) AND status <> 'deleted' "
                               "ORDER BY id LIMIT 1");
        // The outcome found at generation plays no part here: a new contact is stored as risky
        // even when no verification was requested.
        auto insert = db.prepare("INSERT INTO contacts (email, verification_status, verification_detail, "
                                 "consent_source, status) VALUES (?1, 'risky', 'Generated address; mailbox ownership "
                                 "is not confirmed.', ?2, 'subscribed')");
        auto join = db.prepare("INSERT OR IGNORE INTO list_contacts (list_id, contact_id) VALUES (?1, ?2)");
        for (const auto& address : addresses) {
            // Text that is not a bare address is passed over without an error and adds nothing to
            // the count.
            if (!mail::has_valid_address_syntax(address, mail::AddressForm::address_only)) continue;
            // An existing contact keeps the consent it was given; a generated address records none for it.
            std::optional<std::int64_t> id = existing_contact(find, address);
            if (!id) {
                try {
                    insert.reset();
                    insert.bind_all(address, consent_source).run();
                    // Must be read before the join below, whose own insert can replace the last
                    // row id.
                    id = db.last_insert_rowid();
                } catch (const storage::SqliteError& e) {
                    throw storage_failure("Unable to save generated contact: ", e.what());
                }
            }
            try {
                join.reset();
                join.bind_all(input.list_id, *id).run();
                // Adds 1 for a new membership and 0 when the insert was ignored: three addresses,
                // one of them already on the list, answer 2.
                added += static_cast<std::uint64_t>(db.changes());
            } catch (const storage::SqliteError& e) {
                throw storage_failure("Unable to add generated contact to the list: ", e.what());
            }
        }
        try {
            tx->commit();
        } catch (const storage::SqliteError& e) {
            throw storage_failure("Unable to save generated contacts: ", e.what());
        }
    }
    run_contact_sync_quietly(state.database_path);
    return added;
}

} // namespace quill::contacts
