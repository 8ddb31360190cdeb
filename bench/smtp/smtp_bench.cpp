// Sends one small message per iteration through send_email, each over its own connection, to the SMTP
// sink on 127.0.0.1 whose port is in SMTP_SINK_PORT.
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "mail/mailer.h"

namespace {

void BM_SendEmailOneConnectionPerMessage(benchmark::State& state) {
    const char* port = std::getenv("SMTP_SINK_PORT");
    if (!port) {
        state.SkipWithError("SMTP_SINK_PORT is not set");
        return;
    }
    quill::mail::SmtpServer server;
    server.host = "127.0.0.1";
    server.port = std::stoi(port);
    server.security = "none";
    server.from_email = "sender@example.org";
    server.from_name = "Bench Sender";
    quill::mail::OutgoingEmail email;
    email.to_email = "rcpt@example.com";
    email.subject = "Benchmark message";
    email.text_body = std::string(900, 'x');
    for (auto _ : state) {
        auto result = quill::mail::send_email(server, email);
        if (!result.ok()) {
            state.SkipWithError(result.failure->message.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(BM_SendEmailOneConnectionPerMessage)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_MAIN();
