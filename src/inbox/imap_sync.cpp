/*
 * Brings the local message store up to date with the IMAP mailboxes, one account after another.
 * For each account the pass claims its id, opens the mailbox, lists the UIDs, picks those worth
 * syncing and splits them into new ones, downloaded in batches, and cached ones, whose flags alone
 * are fetched. The saved watermark, valid for one mailbox and UIDVALIDITY, decides both what is
 * picked and what counts as new mail. It is handed over for saving as the last step of an account.
 * A failure in one account is recorded and the pass goes on to the next.
 */
#include "inbox/imap_sync.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "commands/errors.h"
#include "contacts/follow_ups.h"
#include "core/settings.h"
#include "inbox/imap_error.h"
#include "inbox/sync_store.h"
#include "secrets/credentials.h"
#include "storage/database.h"
#include "storage/row.h"

namespace quill::inbox {

namespace {

using commands::UserError;

// These are synced even when they lie below the watermark, so flag changes on recent mail are
// picked up.
constexpr std::size_t kNewestAlwaysSynced = 100;
// Bodies are fetched, parsed and written this many at a time, so memory and each write transaction stay small.
constexpr std::size_t kBodyBatch = 50;

// Accounts whose mailbox a pass is working on; two passes never work on one account at once.
std::mutex& active_lock() {
    // Function-local statics are built on first use, and the language makes that safe when two
    // threads arrive together.
    static std::mutex m;
    return m;
}
std::set<std::int64_t>& active_imap_syncs() {
    static std::set<std::int64_t> s;
    return s;
}

// Holds an account in active_imap_syncs for one account pass.
class ActiveSync {
  public:
    // The insert is both test and claim under one lock: it reports false when another pass already
    // has the id, and held_ keeps that answer.
    explicit ActiveSync(std::int64_t id) : id_(id) {
        std::lock_guard lock(active_lock());
        held_ = active_imap_syncs().insert(id).second;
    }
    ~ActiveSync() {
        // An object that failed to claim the id must not erase it, or it would release the claim
        // of the pass still running.
        if (!held_) return;
        std::lock_guard lock(active_lock());
        active_imap_syncs().erase(id_);
    }
    // A copy would erase the same id a second time, perhaps after another pass had claimed it.
    ActiveSync(const ActiveSync&) = delete;
    ActiveSync& operator=(const ActiveSync&) = delete;
    bool held() const { return held_; }

  private:
    std::int64_t id_;
    bool held_ = false;
};

// Runs one server step and returns its result, turning an ImapError into a UserError that starts
// with the given sentence. Other exceptions pass through unchanged.
template <class F> auto on_server(const std::string& sentence, F&& body) {
    try {
        return body();
    } catch (const ImapError& e) {
        throw UserError(sentence + e.what());
    }
}

// Collects the ids into a vector and closes this database connection before any account is synced,
// so no open query spans the network work. Preparing, stepping and reading a column each report
// their own message.
std::vector<std::int64_t> enabled_accounts(const std::filesystem::path& database) {
    auto db = storage::open_database(database);
    std::optional<storage::Statement> q;
    try {
        q.emplace(db.prepare("SELECT smtp_account_id FROM imap_accounts WHERE enabled = 1"));
    } catch (const std::exception& e) {
        throw UserError(std::string("Unable to prepare IMAP synchronization: ") + e.what());
    }
    std::vector<std::int64_t> ids;
    storage::Row row(*q);
    for (;;) {
        try {
            if (!q->step()) break;
        } catch (const std::exception& e) {
            throw UserError(std::string("Unable to read IMAP synchronization accounts: ") + e.what());
        }
        try {
            ids.push_back(row.get<std::int64_t>("smtp_account_id"));
        } catch (const std::exception& e) {
            throw UserError(std::string("Unable to read an IMAP account: ") + e.what());
        }
    }
    return ids;
}

// Gives one result for each fetched message, in the same order. A message that cannot be parsed
// becomes a placeholder carrying the error text, so one bad mail does not fail the whole account.
std::vector<ParsedMessage> parse_batch(std::vector<FetchedMessage>& fetched) {
    std::vector<ParsedMessage> parsed;
    parsed.reserve(fetched.size());
    for (FetchedMessage& f : fetched) {
        try {
            parsed.push_back(parse_incoming_message(f.raw, f.uid, f.seen(), f.flagged()));
        } catch (const std::exception& e) {
            parsed.push_back(placeholder_message(f.raw, f.uid, f.seen(), f.flagged(), e.what()));
        }
        // Swapping with a temporary frees the buffer, which clear() need not do. It has to follow
        // both calls above, as each reads f.raw.
        std::string().swap(f.raw); // the bytes are not needed once parsed
    }
    return parsed;
}

struct Download {
    std::vector<std::uint32_t> new_uids;
    std::vector<std::uint32_t> cached_uids;
};

// Keeps the order of the chosen UIDs in both halves: chosen 5, 6, 9 with 6 cached gives new 5, 9
// and cached 6.
Download split_by_cache(const std::vector<std::uint32_t>& chosen, const std::unordered_set<std::uint32_t>& cached) {
    Download d;
    for (auto uid : chosen)
        (cached.count(uid) ? d.cached_uids : d.new_uids).push_back(uid);
    return d;
}

// One account from login to saved watermark. Any throw leaves before finish_account, and
// run_imap_sync records it; batches handed to store_new_messages earlier are not undone here.
StoreTally sync_account(const std::filesystem::path& database, std::int64_t account_id, const ImapTimeouts& timeouts) {
    const ImapSettings settings = read_imap_settings(database, account_id);
    const bool monitoring = core::read_unsubscribe_settings(database).monitoring_enabled;
    const std::string password =
        settings.use_smtp_password ? secrets::read_smtp_password(account_id) : secrets::read_imap_password(account_id);
    // The sentence is empty, so a failed connection or login shows the ImapError's text alone.
    ImapConnection imap = on_server("", [&] { return connect_imap(settings, password, timeouts); });

    SyncTarget target;
    target.account_id = account_id;
    target.mailbox = settings.mailbox;
    target.monitoring = monitoring;
    target.uid_validity =
        on_server("Unable to open mailbox " + settings.mailbox + ": ", [&] { return imap.select(settings.mailbox); });
    // The state from before this pass stays in target throughout, so later steps work from the old
    // watermark and not the one computed below.
    target.state = read_notification_state(database, account_id);

    const auto all = on_server("Unable to list incoming messages: ", [&] { return imap.uid_search(ImapSearch::All); });
    // An empty mailbox gives 0, so a matching watermark above 0 is kept by next_notification_uid.
    const std::uint32_t highest = all.empty() ? 0 : all.back();
    const std::int64_t watermark = next_notification_uid(target.state, target.mailbox, target.uid_validity, highest);
    // Stays empty without monitoring, and choose_sync_uids then adds no unread messages from
    // outside its other two groups.
    std::vector<std::uint32_t> unseen;
    if (monitoring)
        unseen =
            on_server("Unable to list unread incoming messages: ", [&] { return imap.uid_search(ImapSearch::Unseen); });
    const auto chosen = choose_sync_uids(all, target.state, target.mailbox, target.uid_validity, unseen);

    StoreTally tally;
    std::vector<FetchedMessage> flags;
    if (!chosen.empty()) {
        const Download plan = split_by_cache(chosen, cached_uids(database, target));
        const std::string fetch_failed = "Unable to download incoming messages: ";
        if (!plan.cached_uids.empty())
            flags = on_server(fetch_failed, [&] { return imap.uid_fetch_flags(plan.cached_uids); });
        // With 120 new UIDs the ranges are 0-50, 50-100 and 100-120; min cuts the last one short.
        // Each batch is stored before the next is fetched.
        for (std::size_t at = 0; at < plan.new_uids.size(); at += kBodyBatch) {
            const auto end = std::min(plan.new_uids.size(), at + kBodyBatch);
            const std::vector<std::uint32_t> batch(plan.new_uids.begin() + at, plan.new_uids.begin() + end);
            auto fetched = on_server(fetch_failed, [&] { return imap.uid_fetch(batch); });
            const StoreTally stored = store_new_messages(database, target, parse_batch(fetched));
            tally.received += stored.received;
            tally.new_mail += stored.new_mail;
            tally.contacts_changed = tally.contacts_changed || stored.contacts_changed;
        }
    }
    try {
        imap.logout();
    } catch (const std::exception&) {
        // The work is done; a server that drops LOGOUT changes nothing.
    }
    // The flags were fetched before logout, so this needs no connection; the list is empty when no
    // chosen message was cached.
    refresh_flags(database, target, flags);
    // The order of the conditions matters: the catch-up runs only with monitoring on and at least
    // one message chosen.
    if (monitoring && !chosen.empty() && run_stop_catch_up(database, account_id)) tally.contacts_changed = true;
    finish_account(database, target, watermark);
    return tally;
}

} // namespace

bool notification_state_matches(const NotificationState& state, const std::string& mailbox,
                                std::optional<std::uint32_t> uid_validity) {
    if (!state.mailbox || *state.mailbox != mailbox) return false;
    // Two missing UIDVALIDITY values count as equal; if just one is missing, the line below gives
    // a mismatch.
    if (!state.uid_validity && !uid_validity) return true;
    return state.uid_validity && uid_validity && *state.uid_validity == static_cast<std::int64_t>(*uid_validity);
}

std::int64_t next_notification_uid(const NotificationState& state, const std::string& mailbox,
                                   std::optional<std::uint32_t> uid_validity, std::uint32_t highest) {
    // Keeps the watermark from falling when the newest messages are deleted: saved 120 with
    // highest 100 stays 120. Without a match, UIDs are not comparable and 100 is taken.
    if (notification_state_matches(state, mailbox, uid_validity) && state.last_uid && *state.last_uid > highest)
        return *state.last_uid;
    return highest;
}

bool is_new_mail_uid(const NotificationState& state, const std::string& mailbox,
                     std::optional<std::uint32_t> uid_validity, std::uint32_t uid) {
    // Without a matching watermark nothing is new, so a first pass over a full mailbox does not
    // report all its mail.
    return notification_state_matches(state, mailbox, uid_validity) && state.last_uid && uid > *state.last_uid;
}

// With UIDs 1 to 300, a watermark of 150 and unread 20, the parts are 201-300, 151-300 and 20,
// which merge into 20 and 151-300.
std::vector<std::uint32_t> choose_sync_uids(const std::vector<std::uint32_t>& all, const NotificationState& state,
                                            const std::string& mailbox, std::optional<std::uint32_t> uid_validity,
                                            const std::vector<std::uint32_t>& unseen) {
    std::vector<std::uint32_t> sorted = all;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t newest = std::min(sorted.size(), kNewestAlwaysSynced);
    std::vector<std::uint32_t> out(sorted.end() - static_cast<std::ptrdiff_t>(newest), sorted.end());
    if (notification_state_matches(state, mailbox, uid_validity) && state.last_uid) {
        for (auto uid : sorted)
            if (uid > *state.last_uid) out.push_back(uid);
    }
    out.insert(out.end(), unseen.begin(), unseen.end());
    std::sort(out.begin(), out.end());
    // The groups overlap, and unique drops only neighbouring duplicates, hence the sort before it.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

ImapSyncOutcome run_imap_sync(const std::filesystem::path& database, std::optional<std::int64_t> account_id,
                              const ImapTimeouts& timeouts) {
    const std::vector<std::int64_t> ids =
        account_id ? std::vector<std::int64_t>{*account_id} : enabled_accounts(database);
    ImapSyncOutcome outcome;
    bool contacts_changed = false;
    for (std::int64_t id : ids) {
        // Lives until the end of this iteration, so the claim also covers recording a failure.
        ActiveSync active(id);
        if (!active.held()) {
            // A caller who named the account is told; a pass over all accounts skips it and counts
            // it neither as synced nor as failed.
            if (account_id) throw UserError("This IMAP account is already being synchronized.");
            continue;
        }
        try {
            const StoreTally tally = sync_account(database, id, timeouts);
            ++outcome.accounts_synced;
            outcome.messages_received += tally.received;
            if (tally.new_mail > 0) outcome.new_mail.push_back({id, tally.new_mail});
            contacts_changed = contacts_changed || tally.contacts_changed;
        } catch (const std::exception& e) {
            ++outcome.failed_accounts;
            record_account_failure(database, id, e.what());
        }
    }
    // Runs once after the last account, however many of them changed contacts.
    if (contacts_changed) contacts::run_contact_sync_quietly(database);
    return outcome;
}

} // namespace quill::inbox
