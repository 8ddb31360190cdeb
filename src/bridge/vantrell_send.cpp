/*
 * Mails the documents of one request through a single SMTP account and builds the response that
 * reports on them. The account is chosen by a query. The batch is checked as a whole, then the
 * account's lock is taken and each message goes through limit check, validation, attachment
 * reading and transport. Every attempt is recorded in the database before the next begins, because
 * the following limit check reads the day's usage from there. A failed message doesn't stop the
 * batch, but a failed record does.
 */
#include "bridge/vantrell_send.h"

#include <map>
#include <memory>
#include <mutex>

#include "accounts/daily_usage.h"
#include "accounts/smtp_accounts.h"
#include "accounts/smtp_server.h"
#include "bridge/vantrell_documents.h"
#include "bridge/vantrell_folder.h"
#include "commands/errors.h"
#include "core/text.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "storage/row.h"
#include "version.h"

namespace quill::bridge {
namespace {

using commands::UserError;

// Counted in characters, not bytes, so the stored text can be longer than this in bytes.
constexpr std::size_t kMaxProviderResponse = 1000;

// Sends of sibling documents through one account run one at a time. Entries stay: one small mutex per account.
std::mutex& account_send_lock(std::int64_t account_id) {
    // The registry lock covers only the lookup, so a long send through one account doesn't hold up
    // a request for another. The reference stays valid after the guard is released because entries
    // are not erased.
    static std::mutex registry_lock;
    static std::map<std::int64_t, std::unique_ptr<std::mutex>> locks;
    std::lock_guard guard(registry_lock);
    // Indexing the map creates a null pointer for an account seen for the first time, which the
    // next line fills.
    auto& lock = locks[account_id];
    if (!lock) lock = std::make_unique<std::mutex>();
    return *lock;
}

// The first `limit` characters of UTF-8 text.
std::string first_characters(std::string_view text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted. The cut therefore
        // falls on the first byte of the next character: "éa" with a limit of 1 is cut at byte 2,
        // which keeps both bytes of "é".
        if ((static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) continue;
        if (characters++ == limit) return std::string(text.substr(0, i));
    }
    return std::string(text);
}

// Opens a fresh connection on each call and reads the count from the database, so nothing is
// cached between messages. Only SqliteError is reworded here; any other exception passes through
// unchanged.
std::int64_t sent_today(const std::filesystem::path& database_path, std::int64_t account_id) {
    try {
        storage::Connection db = storage::open_database(database_path);
        auto query = db.prepare("SELECT " + accounts::sent_today_sql("?1") + " AS sent_today");
        query.bind(1, account_id);
        storage::Row row(query);
        query.step();
        return row.get<std::int64_t>("sent_today");
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to read the SMTP account's usage today: ") + e.what());
    }
}

mail::OutgoingEmail build_email(const records::IntegrationMessage& message, const std::filesystem::path& folder) {
    mail::OutgoingEmail email;
    email.to_email = std::string(text::trim_white_space(message.to_email));
    email.subject = std::string(text::trim_white_space(message.subject));
    email.text_body = message.text_body;
    email.html_body = message.html_body;
    // The running total starts at zero for each message and is handed to every attachment read of
    // that message, so one message's sizes don't carry over to the next.
    std::uint64_t total = 0;
    for (const auto& attachment : message.attachments)
        email.attachments.push_back(read_pdf_attachment(attachment, folder, total));
    return email;
}

// Sends one message; answers the mailer's text, or throws UserError with the message's failure sentence.
std::string send_one(const records::SmtpAccount& account, const mail::SmtpServer& server,
                     const records::IntegrationMessage& message, const std::filesystem::path& database_path,
                     mail::Transport& transport) {
    // The limit is compared before sending: with a limit of 50, a count of 49 lets one more
    // message go and a count of 50 refuses it. This comes first, so an exhausted account costs no
    // validation or file reading.
    if (sent_today(database_path, account.id) >= account.default_limit)
        throw UserError("The active SMTP account has reached its daily limit of " +
                        std::to_string(account.default_limit) + " messages.");
    if (auto fault = message_fault(message)) throw UserError(*fault);
    const mail::OutgoingEmail email = build_email(message, prepare_vantrell_folder());
    mail::SendResult result;
    try {
        result = transport.send(server, email);
    } catch (const std::exception& e) {
        // The transport can fail by throwing or by returning a failure. Both become UserError, the
        // type the batch loop catches to fail one message and carry on with the next.
        throw UserError(std::string("SMTP delivery failed: ") + e.what());
    }
    if (result.failure) throw UserError(result.failure->message);
    return result.success_text;
}

std::string summary(std::uint64_t sent, std::uint64_t failed) {
    if (failed == 0) return std::to_string(sent) + " email message(s) sent through Quillstone.";
    return std::to_string(sent) + " message(s) sent and " + std::to_string(failed) + " failed.";
}

} // namespace

records::SmtpAccount map_integration_smtp_account_row(const storage::Row& row) {
    // The account's own reader, with the day's total taken from its own count rather than the three kinds added up.
    records::SmtpAccount a = accounts::smtp_account_from_row(row);
    a.sent_today = row.get<std::int64_t>("sent_today");
    return a;
}

std::optional<records::SmtpAccount> read_chosen_integration_account(storage::Connection& db,
                                                                    std::optional<std::int64_t> requested_id) {
    // A null ?1 switches the id filter off, and only then does the ordering decide. A named
    // account must still be active and verified, so an empty result can mean an unknown id, an
    // inactive account or an unverified one. Accounts that have never been tested are ranked by
    // their creation time.
    auto query =
        db.prepare("SELECT a.id AS id, a.name AS name, a.provider AS provider, a.host AS host, a.port AS port, "
                   "a.security AS security, a.username AS username, a.from_email AS from_email, "
                   "a.reply_to_email AS reply_to_email, a.from_name AS from_name, a.default_limit AS default_limit, " +
                   accounts::sent_today_sql("a.id") + " AS sent_today, " + accounts::campaign_sent_today_sql("a.id") +
                   " AS campaign_sent_today, " + accounts::test_sent_today_sql("a.id") + " AS test_sent_today, " +
                   accounts::vantrell_sent_today_sql("a.id") +
                   " AS vantrell_sent_today, a.is_active AS is_active, a.is_verified AS is_verified, "
                   "a.verification_recipient AS verification_recipient, a.last_tested_at AS last_tested_at, "
                   "a.created_at AS created_at FROM smtp_accounts a "
                   "WHERE a.is_active = 1 AND a.is_verified = 1 AND (?1 IS NULL OR a.id = ?1) "
                   "ORDER BY COALESCE(a.last_tested_at, a.created_at) DESC, a.id ASC LIMIT 1");
    query.bind(1, requested_id);
    storage::Row row(query);
    if (!query.step()) return std::nullopt;
    return map_integration_smtp_account_row(row);
}

void record_vantrell_delivery(const std::filesystem::path& database_path, std::int64_t account_id,
                              const records::IntegrationMessage& message, std::string_view status,
                              std::string_view provider_response) {
    storage::Connection db = storage::open_database(database_path);
    try {
        // The status parameter is used twice: it is stored, and it decides whether sent_at gets a
        // time. Only the exact text "successful" does so; any other status leaves sent_at null.
        db.prepare("INSERT INTO integration_deliveries (source_app, source_kind, source_id, display_number, "
                   "smtp_account_id, recipient, status, provider_response, sent_at) VALUES ('vantrell', ?1, ?2, ?3, "
                   "?4, ?5, ?6, ?7, CASE WHEN ?6 = 'successful' THEN CURRENT_TIMESTAMP ELSE NULL END)")
            .bind_all(message.source_kind, message.source_id, message.display_number, account_id, message.to_email,
                      status, first_characters(provider_response, kMaxProviderResponse))
            .run();
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to record the Vantrell email delivery: ") + e.what());
    }
}

records::IntegrationResponse send_vantrell_messages(const std::filesystem::path& database_path,
                                                    const records::SmtpAccount& account,
                                                    const records::IntegrationRequest& request,
                                                    std::vector<records::IntegrationSmtpAccount> accounts,
                                                    mail::Transport& transport) {
    const auto& messages = request.messages;
    // Both bounds are checked before the folder, the password or the lock is touched: 1 and 100
    // messages pass, 0 and 101 are refused.
    if (messages.empty() || messages.size() > kMaxIntegrationMessages)
        throw UserError("An integration send must contain between 1 and " + std::to_string(kMaxIntegrationMessages) +
                        " messages.");
    // A file another user placed refuses the whole request before anything leaves: its other documents may be
    // theirs too.
    const std::filesystem::path folder = prepare_vantrell_folder();
    for (const auto& message : messages)
        for (const auto& attachment : message.attachments)
            check_attachment_owner(attachment, folder);
    // The password is read once for the whole batch. If that throws, no message has been sent and
    // no delivery row written.
    const mail::SmtpServer server = accounts::smtp_server(account, secrets::read_smtp_password(account.id));
    // Held until the function returns, so another request in this process for the same account
    // waits for the whole batch. Releasing it between a message's limit check and its delivery
    // record would let two requests count the same remaining allowance.
    std::lock_guard one_at_a_time(account_send_lock(account.id));

    records::IntegrationResponse response;
    auto fail_message = [&](const records::IntegrationMessage& message, std::string sentence) {
        response.failures.push_back({message.source_id, message.display_number, std::move(sentence)});
    };
    // Kept apart from the failure list because the last message may be sent and yet not recorded.
    // That leaves no failures, but the response must still not be ok.
    bool all_recorded = true;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& message = messages[i];
        std::string status = "successful";
        std::string outcome;
        try {
            outcome = send_one(account, server, message, database_path, transport);
            // Reached only when send_one returns normally, and before the delivery is recorded, so
            // a recording error cannot take a sent message out of the count.
            ++response.sent_count.value;
        } catch (const UserError& failure) {
            status = "failed";
            outcome = failure.sentence();
            fail_message(message, outcome);
        }
        try {
            // Failed attempts are recorded too, with the failure sentence in place of the mailer's
            // answer.
            record_vantrell_delivery(database_path, account.id, message, status, outcome);
        } catch (const UserError& unrecorded) {
            // Mail that left stays counted as sent; what was not tried is reported as not sent, with the reason.
            for (std::size_t rest = i + 1; rest < messages.size(); ++rest)
                fail_message(messages[rest], unrecorded.sentence());
            all_recorded = false;
            break;
        }
    }
    // Taken from the list itself, so the number and the listed failures cannot disagree.
    response.failed_count.value = response.failures.size();
    response.version = 2;
    response.request_id = request.request_id;
    response.ok = response.failures.empty() && all_recorded;
    response.ready = true;
    response.app_version = std::string(kAppVersion);
    response.smtp_accounts = std::move(accounts);
    response.selected_smtp_account_id = account.id;
    response.smtp_account_name = account.name;
    response.smtp_from_email = account.from_email;
    response.message = summary(response.sent_count.value, response.failed_count.value);
    return response;
}

} // namespace quill::bridge
