/*
 * Runs one auto-reply pass: settings and waiting messages are read once, then each message is
 * handled in turn until the list ends or a stop is requested. For a message the off-hours reply
 * comes first, then the sender's daily limit, then the branch of the account's mode. Failure lines
 * gather in the shared pass context and become the result.
 */
#include "autoreply/auto_reply_pass.h"

#include <thread>

#include "autoreply/ai_branch.h"
#include "autoreply/answer_branches.h"
#include "autoreply/business_hours.h"
#include "autoreply/history.h"
#include "autoreply/off_hours_settings.h"
#include "autoreply/pending_query.h"
#include "contacts/follow_ups.h"
#include "storage/database.h"

namespace quill::autoreply {

namespace {

// Compared with >=, so a sender with 5 answers counted in the last 24 hours gets no sixth.
constexpr std::int64_t kSenderDailyLimit = 5;

// The account's mode, or none when its auto reply is not switched on. A database failure ends the pass.
std::optional<std::string> account_mode(const std::filesystem::path& database, std::int64_t account_id) {
    auto db = storage::open_database(database);
    try {
        auto s = db.prepare("SELECT mode FROM auto_reply_account_settings WHERE smtp_account_id = ?1 AND enabled = 1");
        s.bind(1, account_id);
        if (!s.step()) return std::nullopt;
        return s.column<std::string>(0);
    } catch (const storage::SqliteError& e) {
        throw commands::UserError(e.what());
    }
}

// The mode is read again for each message, so an assignment saved during the pass counts from the
// next message on. During off hours the branch is taken whatever the mode, and the count below is
// not reached.
void handle_message(PassContext& pass, const PendingMessage& message) {
    const std::optional<std::string> mode = account_mode(pass.database, message.smtp_account_id);
    if (is_off_hours_now(pass.off_hours)) {
        answer_off_hours(pass, message);
        return;
    }
    // A count that cannot be read leaves the message for the next pass rather than letting it past the limit.
    const std::optional<std::int64_t> recent = recent_answers(pass.database, message, std::nullopt);
    if (!recent) return;
    if (*recent >= kSenderDailyLimit) {
        try {
            record_auto_reply_history(pass.database, message,
                                      skip_write(mode.value_or("off"), "24-hour sender safety limit reached"));
        } catch (const std::exception&) {
            // The message stays a candidate; the limit holds it back again next time.
        }
        return;
    }
    // An empty mode equals neither string, so a message of an account that is not switched on
    // passes through here untouched.
    if (mode == "rule") {
        answer_by_rule(pass, message);
    } else if (mode == "ai" && pass.services.ai) {
        try {
            pass.services.ai->answer(pass.database, message, pass.settings.attempt_cap);
        } catch (...) {
            route_failure(pass, message, "ai", std::current_exception());
        }
    }
}

} // namespace

AutoReplyServices default_auto_reply_services() {
    AutoReplyServices services;
    services.send = outbox::default_individual_send_services();
    services.contact_sync = [](const std::filesystem::path& database) {
        return contacts::run_contact_sync_reporting(database);
    };
    services.clock = core::system_clock();
    // Built last, when the other services it is given are already set; their own ai member is
    // still empty at that point.
    services.ai = std::make_shared<GuardedAiBranch>(services);
    return services;
}

std::vector<std::string> process_pending_auto_replies(const std::filesystem::path& database,
                                                      const std::string& launched_at, std::stop_token stop,
                                                      const AutoReplyServices& services) {
    // The context keeps only a reference to the services, which must outlive the pass.
    PassContext pass{database, read_off_hours_settings(database), read_pass_settings(database), services, {}};
    const std::vector<PendingMessage> pending = read_pending_messages(database, launched_at, pass.settings);
    for (const PendingMessage& message : pending) {
        // A message already begun is finished, and the failure lines gathered so far are still
        // returned.
        if (stop.stop_requested()) break;
        handle_message(pass, message);
    }
    // A member of a local is not moved implicitly; without the move the lines would be copied.
    return std::move(pass.failure_lines);
}

std::uint64_t AutoReplyEngine::process_pending_auto_replies(const std::filesystem::path& database,
                                                            const std::string& launched_at, std::stop_token stop) {
    // The namespace is needed because the plain name would find this member function. The result
    // is the number of failure lines.
    return autoreply::process_pending_auto_replies(database, launched_at, std::move(stop), services_).size();
}

} // namespace quill::autoreply
