// One whole campaign run through the sending loop as the program runs it (our SMTP client, one connection per
// message, zero pauses, two accounts taking turns) to the SMTP server on 127.0.0.1:$SMTP_SINK_PORT, and the same
// run with a transport that sends nothing, which shows the loop's own cost per message. Prints messages per
// second over the whole run and over its first and last tenth (a cost that grows with the campaign shows as a
// slower last tenth), and the mean time a message spends inside the transport; nothing is asserted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/app_state.h"
#include "delivery/sending_loop.h"
#include "mail/mailer.h"
#include "secrets/credentials.h"
#include "secrets/memory_store.h"
#include "storage/database.h"

namespace {

using quill::storage::open_database;

int deliveries_wanted() {
    const char* text = std::getenv("SENDING_BENCH_DELIVERIES");
    return text ? std::atoi(text) : 10'000;
}

void populate(const std::filesystem::path& path, int port, int deliveries) {
    auto db = open_database(path);
    quill::storage::Transaction tx(db);
    db.prepare("INSERT INTO smtp_accounts (id, name, host, port, security, username, from_email, "
               "verification_recipient, is_verified, default_limit) VALUES (1, 'A', '127.0.0.1', ?1, 'none', '', "
               "'a@example.org', 'a@example.org', 1, 1000000), (2, 'B', '127.0.0.1', ?1, 'none', '', "
               "'b@example.org', 'b@example.org', 1, 1000000)")
        .bind_all(port)
        .run();
    db.exec("INSERT INTO email_lists (id, name) VALUES (1, 'Everyone');"
            "INSERT INTO campaigns (id, name, subject, list_id, status, message_format, html_body, text_body,"
            " delay_min_seconds, delay_max_seconds, verify_before_send) VALUES (1, 'Bench', 'Hello {{first_name}}',"
            " 1, 'running', 'html', '<p>Dear {{first_name}}, a short note.</p>', 'Dear {{first_name}}, a short note.',"
            " 0, 0, 0);"
            "INSERT INTO campaign_lists (campaign_id, list_id) VALUES (1, 1);"
            "INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, campaign_limit) VALUES"
            " (1, 1, 1000000), (1, 2, 1000000)");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(deliveries) +
            ") INSERT INTO contacts (id, email, first_name, consent_source) SELECT i, 'user' || i || '@example.com', "
            "'User' || i, 'import' FROM n");
    db.exec("INSERT INTO list_contacts (list_id, contact_id) SELECT 1, id FROM contacts");
    db.exec("INSERT INTO deliveries (campaign_id, contact_id, status) SELECT 1, id, 'pending' FROM contacts");
    tx.commit();
}

void requeue(const std::filesystem::path& path) {
    open_database(path).exec("UPDATE deliveries SET status = 'pending', sent_at = NULL, attempt_count = 0, "
                             "outbound_message_id = ''; UPDATE campaigns SET status = 'running', completed_at = NULL");
}

using Moment = std::chrono::steady_clock::time_point;

// Passes every message on and notes when each one's send ended and how long it took, which tells the transport's
// share of a message from the loop's.
class TimedTransport : public quill::mail::Transport {
  public:
    explicit TimedTransport(std::shared_ptr<quill::mail::Transport> inner) : inner_(std::move(inner)) {}
    quill::mail::SendResult send(const quill::mail::SmtpServer& server,
                                 const quill::mail::OutgoingEmail& email) override {
        const auto start = std::chrono::steady_clock::now();
        auto result = inner_->send(server, email);
        ends.push_back(std::chrono::steady_clock::now());
        inside += ends.back() - start;
        return result;
    }
    std::vector<Moment> ends;
    std::chrono::steady_clock::duration inside{};

  private:
    std::shared_ptr<quill::mail::Transport> inner_;
};

// Messages per second between the ends of sends `from` and `to` (indexes into `ends`).
double rate(const std::vector<Moment>& ends, std::size_t from, std::size_t to) {
    const double seconds = std::chrono::duration<double>(ends[to] - ends[from]).count();
    return seconds > 0 ? static_cast<double>(to - from) / seconds : 0;
}

void print_run(const char* what, const TimedTransport& timed, Moment started) {
    const std::vector<Moment>& ends = timed.ends;
    const std::size_t n = ends.size();
    if (n < 20) return;
    const std::size_t tenth = n / 10;
    const double whole = static_cast<double>(n) / std::chrono::duration<double>(ends.back() - started).count();
    const double first = rate(ends, 0, tenth), last = rate(ends, n - 1 - tenth, n - 1);
    const double inside_us = std::chrono::duration<double, std::micro>(timed.inside).count() / static_cast<double>(n);
    std::printf("%s: %zu messages: %.1f messages/s (first tenth %.1f, last tenth %.1f, last/first %.2f; %.0f us per "
                "message inside the transport)\n",
                what, n, whole, first, last, first > 0 ? last / first : 0, inside_us);
}

// Sends nothing, answers success.
class NullTransport : public quill::mail::Transport {
  public:
    quill::mail::SendResult send(const quill::mail::SmtpServer&, const quill::mail::OutgoingEmail&) override {
        return {quill::mail::reply_code_text(250), std::nullopt};
    }
};

// Runs the campaign through `transport` and prints its rates.
void run(const char* what, const quill::core::AppState& state, quill::delivery::SendingServices services,
         std::shared_ptr<quill::mail::Transport> transport) {
    auto timed = std::make_shared<TimedTransport>(std::move(transport));
    services.transport = timed;
    const auto started = std::chrono::steady_clock::now();
    quill::delivery::run_campaign_worker(state, 1, std::stop_token(), services);
    print_run(what, *timed, started);
}

std::int64_t count(const std::filesystem::path& path, const char* sql) {
    auto db = open_database(path);
    auto query = db.prepare(sql);
    query.step();
    return query.column<std::int64_t>(0);
}

} // namespace

int main() {
    const char* port_text = std::getenv("SMTP_SINK_PORT");
    if (!port_text) {
        std::fprintf(stderr, "bench_sending_loop: set SMTP_SINK_PORT to the port of an SMTP sink on 127.0.0.1\n");
        return 2;
    }
    const int deliveries = deliveries_wanted();
    const auto folder = std::filesystem::temp_directory_path() / ("bench-sending-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    auto state = std::make_shared<quill::core::AppState>();
    state->database_path = quill::storage::init_database(folder);
    populate(state->database_path, std::atoi(port_text), deliveries);
    quill::secrets::ScopedCredentialStore credentials(std::make_shared<quill::secrets::MemoryCredentialStore>());
    quill::secrets::store_smtp_password(1, "unused");
    quill::secrets::store_smtp_password(2, "unused");

    const auto services = quill::delivery::default_sending_services();
    run("sending loop to the sink", *state, services, services.transport);
    const auto sent = count(state->database_path, "SELECT COUNT(*) FROM deliveries WHERE status = 'successful'");
    if (sent != deliveries)
        std::printf("only %lld of %d deliveries were successful\n", static_cast<long long>(sent), deliveries);

    requeue(state->database_path);
    run("sending loop without the network", *state, services, std::make_shared<NullTransport>());
    std::filesystem::remove_all(folder);
    return sent == deliveries ? 0 : 1;
}
