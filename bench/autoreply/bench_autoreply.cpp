// The auto-reply pass on a large inbox:
//   bench_autoreply <folder> [messages] [contacts]
// fills a database in <folder> with that many contacts (default 100,000) and incoming messages of a rule account
// (default 50,000), all but the newest 25 already answered, then times the pending-message query and five whole
// passes of 25 rule answers (a sending stand-in accepts every message; each answer notes the contact).
// A folder that already holds a database is used as it is. Prints "<step> <milliseconds> ms" lines and leaves the
// database for the sqlite3 shell's comparison.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "autoreply/auto_reply_pass.h"
#include "autoreply/pending_query.h"
#include "mail/mailer.h"
#include "mail/transport.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"

namespace {

using namespace quill;

// The launch time handed to the pending query and to every pass. All generated mail is dated June
// or July 2026, so it arrives after it.
constexpr const char* kLaunchedAt = "2026-01-01T00:00:00+00:00";

// Takes the place of an SMTP connection: each send returns at once with the text for code 250, so
// a pass's time holds no network wait.
class AcceptingTransport : public mail::Transport {
  public:
    mail::SendResult send(const mail::SmtpServer&, const mail::OutgoingEmail&) override {
        return mail::SendResult{mail::reply_code_text(250), std::nullopt};
    }
};

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One message per second in id order: i = 50,000 gives 2026-06-01T13:53:20. The day is kept within
// 1 to 28, so the date stays valid for any non-negative i, and after 28 days' worth of seconds
// (2,419,200) the sequence starts again at 1 June.
std::string received_at(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "2026-06-%02dT%02d:%02d:%02d+00:00", 1 + i / 86400 % 28, i / 3600 % 24,
                  i / 60 % 60, i % 60);
    return text;
}

// Everything goes into one transaction, so SQLite syncs to disk once at the commit rather than
// once per row.
void fill(const std::filesystem::path& database, int messages, int contacts) {
    auto db = storage::open_database(database);
    storage::Transaction tx(db);
    db.exec("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, verification_recipient, "
            "is_active, is_verified) VALUES (1, 'Shop', '127.0.0.1', 25, 'none', 'user', 'shop@shop.test', "
            "'o@shop.test', 1, 1)");
    db.exec("INSERT INTO imap_accounts (smtp_account_id, host, username) VALUES (1, '127.0.0.1', 'user')");
    // Activated in 2020, earlier than any generated message, so the activation time holds none of
    // them back.
    db.exec("INSERT INTO auto_reply_account_settings (smtp_account_id, mode, enabled, activated_at) "
            "VALUES (1, 'rule', 1, '2020-01-01 00:00:00')");
    // The condition looks for "price" in the subject, and both mail generators start their
    // subjects with "Price". The note template is what makes each answer write to the contact as
    // well as to the history.
    db.exec("INSERT INTO auto_reply_rules (id, name, conditions_json, translations_json, note_template) VALUES "
            "(1, 'Prices', '[{\"field\":\"subject\",\"operator\":\"contains\",\"value\":\"price\"}]', "
            "'{\"en\":{\"body\":\"Our prices are attached.\",\"subject\":\"\"}}', 'Asked: {{subject}}')");
    db.exec("INSERT INTO auto_reply_account_rules (smtp_account_id, rule_id) VALUES (1, 1)");
    auto contact = db.prepare("INSERT INTO contacts (email, first_name, language_code, consent_source) "
                              "VALUES (?1, ?2, ?3, 'import')");
    for (int i = 0; i < contacts; ++i) {
        // Contacts 0, 3, 6 and so on get "ms" and the others "en", while the rule carries an
        // English text only, so a third of the senders have a language without a translation.
        contact.bind_all("user" + std::to_string(i) + "@example.com", "User " + std::to_string(i), i % 3 ? "en" : "ms");
        contact.run();
        contact.reset();
    }
    // ?1 is used for both id and uid, so the two are equal in the filled rows; add_new_mail later
    // continues from the highest uid.
    auto mail = db.prepare("INSERT INTO incoming_emails (id, smtp_account_id, uid, received_at, sender_email, "
                           "sender_name, subject, text_body, message_id) VALUES (?1, 1, ?1, ?2, ?3, 'User', ?4, "
                           "'Could you send me your price list?', ?5)");
    auto answered = db.prepare("INSERT INTO auto_reply_history (incoming_email_id, smtp_account_id, mode, rule_id, "
                               "sender_email, subject, action, status, detail, sent_at) VALUES (?1, 1, 'rule', 1, ?2, "
                               "?3, 'reply', 'sent', 'Rule-based reply sent', '2026-06-01 00:00:00')");
    for (int i = 1; i <= messages; ++i) {
        // Steps through the contacts by 7. With the defaults 7 shares no factor with 100,000, so
        // the 50,000 messages come from 50,000 different contacts, the last of them (i = 50,000)
        // from user50000.
        const std::string sender = "user" + std::to_string(i * 7 % contacts) + "@example.com";
        const std::string subject = "Price question " + std::to_string(i);
        mail.bind_all(i, received_at(i), sender, subject, "<m" + std::to_string(i) + "@example.com>");
        mail.run();
        mail.reset();
        // The newest 25 get no history row and so stay unanswered: of 50,000 messages, 1 to 49,975
        // are answered and 49,976 to 50,000 are left for the first pass.
        if (i > messages - 25) continue;
        answered.bind_all(i, sender, subject);
        answered.run();
        answered.reset();
    }
    tx.commit();
}

// 25 new messages (ids after the Sent copies the pass filed) from senders not answered today, for the next pass.
void add_new_mail(const std::filesystem::path& database, int first_id, int contacts) {
    auto db = storage::open_database(database);
    storage::Transaction tx(db);
    // The id is left to SQLite, as rows filed by a pass may have taken the next ones. The uid
    // subquery runs for each insert and sees the rows already added in this transaction, so the
    // uids keep rising. The SQL has no ?1, which is why the values below are bound by number.
    auto mail = db.prepare("INSERT INTO incoming_emails (smtp_account_id, uid, received_at, sender_email, "
                           "sender_name, subject, text_body, message_id) VALUES (1, (SELECT max(uid) + 1 FROM "
                           "incoming_emails), '2026-07-01T00:00:00+00:00', ?2, 'User', 'Price list', 'Prices?', ?3)");
    for (int i = first_id; i < first_id + 25; ++i) {
        // Steps by 13 from an offset: with the defaults the first batch starts at i = 50,001,
        // which gives user50018, then user50031. The next batch goes on from user50343, so no
        // sender comes back in a later round.
        mail.bind(2, "user" + std::to_string((i * 13 + 5) % contacts) + "@example.com");
        mail.bind(3, "<n" + std::to_string(i) + "@example.com>");
        mail.run();
        mail.reset();
    }
    tx.commit();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_autoreply <folder> [messages] [contacts]\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const int messages = argc > 2 ? std::atoi(argv[2]) : 50'000;
    const int contacts = argc > 3 ? std::atoi(argv[3]) : 100'000;
    // Asked before init_database, which creates this file; asked afterwards, every folder would
    // look filled and fill would never run.
    const bool filled = std::filesystem::exists(folder / "quillstone.sqlite3");
    const auto database = storage::init_database(folder);
    auto start = std::chrono::steady_clock::now();
    if (!filled) {
        fill(database, messages, contacts);
        std::printf("fill %d messages, %d contacts: %.0f ms\n", messages, contacts, ms_since(start));
    }

    const autoreply::PassSettings settings = autoreply::read_pass_settings(database);
    // Repeated so that the first figure, which may include cold caches, can be told from the later
    // ones.
    for (int round = 0; round < 3; ++round) {
        start = std::chrono::steady_clock::now();
        const auto pending = autoreply::read_pending_messages(database, kLaunchedAt, settings);
        std::printf("pending query (%zu rows): %.2f ms\n", pending.size(), ms_since(start));
    }

    // The in-memory store is put in place before the password is stored, so the made-up password
    // for account 1 goes there. It has to outlive the passes below.
    secrets::ScopedCredentialStore credentials{std::make_shared<secrets::MemoryCredentialStore>()};
    secrets::store_smtp_password(1, "pw");
    autoreply::AutoReplyServices services;
    services.send = {std::make_shared<AcceptingTransport>(), [] { return std::chrono::system_clock::now(); }};
    // Reports no value and does nothing, which keeps contact syncing out of the measured time.
    services.contact_sync = [](const std::filesystem::path&) { return std::optional<std::string>{}; };
    services.clock = core::system_clock();
    // Only a seed for sender addresses and message ids in add_new_mail, not a row id. It moves on
    // by 25 per round so that batches do not repeat each other.
    int next_id = messages + 1;
    for (int round = 0; round < 5; ++round) {
        start = std::chrono::steady_clock::now();
        const auto failures = autoreply::process_pending_auto_replies(database, kLaunchedAt, {}, services);
        auto db = storage::open_database(database);
        auto sent = db.prepare("SELECT count(*) FROM auto_reply_history WHERE status = 'sent'");
        sent.step();
        // The clock is read here, after the count query, so the figure covers the pass and that
        // count.
        std::printf("pass of 25 rule answers: %.1f ms (%zu failures, %lld sent in all)\n", ms_since(start),
                    failures.size(), static_cast<long long>(sent.column<std::int64_t>(0)));
        // Added after the time is printed, so it is not measured. The batch added in the fifth
        // round meets no further pass and stays pending in the database left behind.
        add_new_mail(database, next_id, contacts);
        next_id += 25;
    }
    return 0;
}
