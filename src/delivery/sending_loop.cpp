#include "delivery/sending_loop.h"

#include <algorithm>
#include <optional>
#include <random>
#include <utility>

#include "accounts/domain_verdicts.h"
#include "accounts/email_verification.h"
#include "accounts/smtp_server.h"
#include "campaigns/lifecycle/due_deliveries.h"
#include "campaigns/lifecycle/transitions.h"
#include "commands/errors.h"
#include "core/text.h"
#include "delivery/account_rotation.h"
#include "delivery/campaign_content.h"
#include "delivery/campaign_notices.h"
#include "delivery/delivery_queue.h"
#include "delivery/inbox_monitor.h"
#include "delivery/message_assembly.h"
#include "delivery/message_ids.h"
#include "delivery/sending_wait.h"
#include "delivery/worker_registry.h"
#include "mail/mailer.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "storage/row.h"
#include "storage/row_helpers.h"
#include "storage/row_reader.h"

namespace quill::delivery {

namespace {

using commands::UserError;

// A domain's verdict serves the run's later recipients of that domain for this long; a domain that starts or stops
// taking mail is seen within it.
constexpr std::chrono::minutes kVerdictLifetime{10};

// What a run re-reads before every delivery: whether it may go on, and the two values that may change while the
// campaign sends (the repeat interval is the user's to set at any time, the retry limit is a setting).
struct RunControl {
    std::string status;
    std::int64_t repeat_after_seconds = 0;
    std::int64_t max_retry_attempts = 0;
};

RunControl read_run_control(storage::Connection& db, std::int64_t campaign_id) {
    try {
        auto query = db.prepare("SELECT c.status, c.repeat_after_seconds, s.max_retry_attempts FROM campaigns c "
                                "CROSS JOIN settings s WHERE c.id = ?1 AND s.id = 1");
        query.bind(1, campaign_id);
        const storage::Row row(query);
        if (!query.step()) throw storage::no_row();
        return RunControl{row.get<std::string>("status"), row.get<std::int64_t>("repeat_after_seconds"),
                          row.get<std::int64_t>("max_retry_attempts")};
    } catch (const storage::SqliteError& e) {
        throw UserError(std::string("Unable to read campaign content: ") + e.what());
    }
}

std::optional<std::string> display_name_of(const records::Contact& contact) {
    if (text::trim_white_space(contact.display_name).empty()) return std::nullopt;
    return contact.display_name;
}

// One run of the loop for one campaign. Every step that fails throws its sentence, which ends the run.
class CampaignRun {
  public:
    CampaignRun(const core::AppState& state, std::int64_t campaign_id, std::stop_token stop,
                const SendingServices& services)
        : state_(state), campaign_id_(campaign_id), stop_(std::move(stop)), services_(services),
          verdicts_([this](std::string_view address) { return services_.verify_address(std::string(address)); },
                    accounts::DomainVerdicts::Freshness{kVerdictLifetime, services_.clock.now}) {}

    void run() {
        // Content and attachments cannot change while the campaign has deliveries, so one read serves the run.
        material_ = load_campaign_material(state_.database_path, campaign_id_);
        while (!stop_.stop_requested()) {
            if (!deliver_next()) return;
        }
    }

    // The outcome of the delivery at hand that the run could not write when it ended with an error, if any.
    UnwrittenOutcome take_unwritten_outcome() { return std::move(unwritten_); }

  private:
    // One iteration; false ends the run.
    bool deliver_next() {
        std::optional<DeliveryJob> job;
        {
            auto db = storage::open_database(state_.database_path);
            control_ = read_run_control(db, campaign_id_);
            if (control_.status != "running") return false;
            DeliveryQueue queue(db, services_.clock);
            job = queue.next_campaign_delivery(campaign_id_);
            if (!job) {
                if (queue.count_retrying_deliveries(campaign_id_) == 0) {
                    // A run completes only once every claimed delivery is settled. This run settles its own
                    // claims, so one still 'sending' here lost its outcome: like the start-up recovery, it goes
                    // back to the queue rather than be left out of the campaign.
                    if (queue.release_unsettled_claims(campaign_id_) > 0) return true;
                    complete(db);
                    return false;
                }
            } else if (queue.is_suppressed_for_campaign(campaign_id_, job->contact.email)) {
                queue.record_delivery_result(
                    job->delivery_id, {"suppressed", std::nullopt, "Skipped by suppression list", "suppression"});
                return true;
            }
        }
        // Only retries that are not yet due are left.
        if (!job) return wait(kRetryWait);

        if (material_.content.verify_before_send) {
            const auto check = verdicts_.verify(job->contact.email);
            if (check.status == "invalid") {
                record(job->delivery_id, {"failed", std::nullopt, check.detail, "verification"});
                return true;
            }
        }
        const Claim claim = claim_account(*job);
        if (claim.outcome == Claim::limits_exhausted) return false;
        if (claim.outcome == Claim::lost) return true; // it changed hands after it was taken; nothing is sent
        const records::SmtpAccount& account = claim.account->account;

        std::string password;
        try {
            password = services_.read_password(account.id);
        } catch (const secrets::CredentialError& e) {
            record(job->delivery_id, {"failed", account.id, e.sentence(), "credential"});
            return true;
        }
        const mail::SendResult result = send_or_release(*job, account, std::move(password), claim.message_id);
        record_outcome(*job, account.id, result);
        // The pause only spaces sends: after the last one the campaign completes at once.
        if (!work_left()) return true;
        const std::int64_t pause = pause_after_message_seconds(material_.content.delay_min_seconds,
                                                               material_.content.delay_max_seconds, services_.draw);
        return pause <= 0 || wait(std::chrono::seconds(pause));
    }

    struct Claim {
        enum Outcome { claimed, lost, limits_exhausted } outcome;
        std::optional<RotationAccount> account;
        std::string message_id;
    };

    // The account whose turn it is, with the delivery claimed for it and its Message-ID settled in the same commit.
    // When no account has capacity left the campaign is paused and the delivery at hand keeps its status, to go out
    // when the campaign runs again.
    Claim claim_account(const DeliveryJob& job) {
        auto db = storage::open_database(state_.database_path);
        const auto rotation = load_smtp_rotation(db, services_.clock, campaign_id_);
        auto account = turns_.take_turn(rotation, material_.content.ignore_smtp_daily_limit);
        if (!account) {
            pause_for_exhausted_limits(db, services_.clock, campaign_id_);
            return {Claim::limits_exhausted, std::nullopt, {}};
        }
        const std::string candidate = campaign_message_id(campaign_id_, job.delivery_id, account->account.from_email);
        auto message_id =
            DeliveryQueue(db, services_.clock).claim_delivery(job.delivery_id, account->account.id, candidate);
        if (!message_id) return {Claim::lost, std::nullopt, {}};
        return {Claim::claimed, std::move(account), std::move(*message_id)};
    }

    // A step that fails between the claim and the end of the send ends the run; the delivery must not stay
    // 'sending', where no run takes it up again and the campaign could complete without it.
    mail::SendResult send_or_release(const DeliveryJob& job, const records::SmtpAccount& account, std::string password,
                                     const std::string& message_id) {
        try {
            return send(job, account, std::move(password), message_id);
        } catch (...) {
            try {
                settle([path = state_.database_path, clock = services_.clock, id = job.delivery_id] {
                    auto db = storage::open_database(path);
                    DeliveryQueue(db, clock).release_delivery_claim(id);
                });
            } catch (...) {
                // Held for the wait; the run ends with the error of the send.
            }
            throw;
        }
    }

    mail::SendResult send(const DeliveryJob& job, const records::SmtpAccount& account, std::string password,
                          const std::string& message_id) {
        MessageSettings settings{.footer_language = job.contact.language_code, .message_id = message_id};
        mail::OutgoingEmail email = assemble_campaign_message(material_, job.contact, settings);
        email.to_email = job.contact.email;
        email.recipient_name = display_name_of(job.contact);
        try {
            return services_.transport->send(accounts::smtp_server(account, std::move(password)), email);
        } catch (const std::exception& e) {
            throw UserError(std::string("The SMTP worker stopped unexpectedly: ") + e.what());
        }
    }

    void record_outcome(const DeliveryJob& job, std::int64_t account_id, const mail::SendResult& result) {
        if (result.ok()) {
            record(job.delivery_id,
                   {"successful", account_id, "SMTP relay accepted the message (" + result.success_text + ").", ""});
            return;
        }
        const mail::SendFailure& failure = *result.failure;
        if (!failure.retryable) {
            record(job.delivery_id, {"failed", account_id, failure.message, "permanent_smtp"});
        } else if (job.attempt_count >= control_.max_retry_attempts) {
            record(job.delivery_id, {"failed", account_id, failure.message, "retry_exhausted"});
        } else {
            const std::int64_t delay = retry_delay_seconds(job.attempt_count);
            const std::string detail = job.contact.email + " will retry in " + std::to_string(delay) +
                                       " seconds after a transient SMTP failure.";
            settle([path = state_.database_path, clock = clock_at_outcome(), campaign_id = campaign_id_,
                    id = job.delivery_id, account_id, response = failure.message, delay, detail] {
                auto db = storage::open_database(path);
                DeliveryQueue queue(db, clock);
                // The retry and its history entry are one result: one commit.
                std::optional<storage::Transaction> tx;
                try {
                    tx.emplace(db);
                } catch (const storage::SqliteError& e) {
                    throw storage::storage_failure("Unable to schedule the delivery retry: ", e.what());
                }
                queue.schedule_delivery_retry(id, account_id, response, delay);
                queue.record_campaign_event(campaign_id, "retry_scheduled", detail);
                try {
                    tx->commit();
                } catch (const storage::SqliteError& e) {
                    throw storage::storage_failure("Unable to schedule the delivery retry: ", e.what());
                }
            });
        }
    }

    void record(std::int64_t delivery_id, const DeliveryResult& result) {
        settle([path = state_.database_path, clock = clock_at_outcome(), delivery_id, result] {
            auto db = storage::open_database(path);
            DeliveryQueue(db, clock).record_delivery_result(delivery_id, result);
        });
    }

    // Writes the outcome of the delivery at hand; one that cannot be written is kept for the wait that follows,
    // which writes it before anything else, so that the delivery never stays 'sending'.
    void settle(UnwrittenOutcome write) {
        try {
            write();
        } catch (...) {
            unwritten_ = std::move(write);
            throw;
        }
    }

    // The clock for an outcome, which keeps the moment it happened even when written after a wait: a message
    // counts as sent, and on its account's usage, at the moment the server accepted it.
    core::Clock clock_at_outcome() const {
        return {[moment = services_.clock.now()] { return moment; }, services_.clock.sleep_for};
    }

    // Every queued delivery was processed: the campaign completes, or is scheduled for its next run.
    void complete(storage::Connection& db) {
        const bool repeats = control_.repeat_after_seconds > 0;
        const auto now = services_.clock.now();
        const std::optional<std::string> next_run =
            repeats ? std::optional(core::timestamp_text_after(now, control_.repeat_after_seconds)) : std::nullopt;
        // A campaign that stopped running meanwhile gets no entry.
        lifecycle::complete_run(db, campaign_id_, core::timestamp_text(now), next_run);
    }

    // Whether any delivery is still to be sent or retried.
    bool work_left() {
        auto db = storage::open_database(state_.database_path);
        return storage::or_fail("Unable to read campaign deliveries: ",
                                [&] { return lifecycle::has_unfinished_deliveries(db, campaign_id_); });
    }

    // Sleeps in slices, looking at the campaign after each, so that a pause, a cancel or the exit is seen within
    // a slice. False when the run is to end.
    bool wait(std::chrono::milliseconds total) {
        while (total.count() > 0) {
            const auto slice = std::min(total, kStatusCheckSlice);
            if (!services_.sleep(slice, stop_)) return false;
            total -= slice;
            auto db = storage::open_database(state_.database_path);
            if (read_run_control(db, campaign_id_).status != "running") return false;
        }
        return !stop_.stop_requested();
    }

    const core::AppState& state_;
    const std::int64_t campaign_id_;
    const std::stop_token stop_;
    const SendingServices& services_;
    CampaignMaterial material_;
    RunControl control_;
    AccountTurns turns_;
    accounts::DomainVerdicts verdicts_;
    UnwrittenOutcome unwritten_;
};

// A delivery's outcome held by the wait is written first of all; while it cannot be, the run fails as the last
// one did and the wait goes on.
void write_held_outcome(const core::AppState& state, std::int64_t campaign_id) {
    if (!state.running_campaigns) return;
    const auto wait = state.running_campaigns->wait_of(campaign_id);
    if (!wait || !wait->outcome) return;
    wait->outcome();
    state.running_campaigns->outcome_written(campaign_id);
}

// A run after a wait first says in the history that sending goes on, with what it waited for; while that cannot
// be written either, the run fails as the last one did and the wait goes on.
void end_sending_wait(const core::AppState& state, std::int64_t campaign_id, const core::Clock& clock) {
    if (!state.running_campaigns) return;
    const auto wait = state.running_campaigns->wait_of(campaign_id);
    if (!wait) return;
    auto db = storage::open_database(state.database_path);
    DeliveryQueue(db, clock).record_campaign_event(campaign_id, "sending_resumed", sending_resumed_detail(*wait));
    state.running_campaigns->end_wait(campaign_id);
}

std::int64_t system_draw(std::int64_t low, std::int64_t high) {
    thread_local std::mt19937_64 generator{std::random_device{}()};
    return std::uniform_int_distribution<std::int64_t>(low, high)(generator);
}

} // namespace

SendingServices default_sending_services() {
    SendingServices services;
    services.transport = std::make_shared<mail::SmtpTransport>();
    services.clock = core::system_clock();
    services.sleep = sleep_unless_stopped;
    services.draw = system_draw;
    services.verify_address = [](const std::string& address) {
        return accounts::verify_email_address(address, mail::AddressForm::address_only);
    };
    return services;
}

std::int64_t pause_after_message_seconds(std::int64_t delay_min_seconds, std::int64_t delay_max_seconds,
                                         const std::function<std::int64_t(std::int64_t, std::int64_t)>& draw) {
    const std::int64_t low = std::max<std::int64_t>(delay_min_seconds, 0);
    if (low >= delay_max_seconds) return low;
    return std::clamp(draw(low, delay_max_seconds), low, delay_max_seconds);
}

void run_campaign_worker(const core::AppState& state, std::int64_t campaign_id, std::stop_token stop,
                         const SendingServices& services) {
    std::optional<std::string> error;
    CampaignRun run(state, campaign_id, stop, services);
    try {
        write_held_outcome(state, campaign_id);
        end_sending_wait(state, campaign_id, services.clock);
        run.run();
    } catch (const commands::SentenceError& e) {
        error = e.sentence();
    } catch (const std::exception& e) {
        error = std::string("The SMTP worker stopped unexpectedly: ") + e.what();
    }
    if (!error) {
        notify_campaign_completed(state, campaign_id);
        return;
    }
    const std::string since = core::timestamp_text(services.clock.now());
    // A delivery whose outcome could not be written is not left behind by a pause: the campaign waits with it
    // until it can be written.
    UnwrittenOutcome outcome = run.take_unwritten_outcome();
    bool unrecorded = false;
    if (state.running_campaigns && (outcome || state.running_campaigns->holds_outcome(campaign_id))) {
        unrecorded = true;
    } else {
        try {
            auto db = storage::open_database(state.database_path);
            DeliveryQueue(db, services.clock).pause_failed_campaign(campaign_id, *error);
        } catch (...) {
            unrecorded = true;
        }
    }
    // A campaign that could not be paused stays running and carries its task on into another run (see
    // start_campaign_worker): a database that reads but no longer writes, such as on a full disk, would otherwise
    // have it fail and start again without a break. Nothing can be written meanwhile, so the wait and its cause are
    // kept where the report reads them.
    if (unrecorded) {
        if (state.running_campaigns)
            state.running_campaigns->set_wait(campaign_id, {*error, since, std::move(outcome)});
        services.sleep(kStatusCheckSlice, stop);
    }
}

CampaignTaskBody campaign_sending_body(SendingServices services) {
    return
        [services = std::move(services)](const core::AppState& state, std::int64_t campaign_id, std::stop_token stop) {
            run_campaign_worker(state, campaign_id, std::move(stop), services);
        };
}

} // namespace quill::delivery
