#include "contactsync/publishing.h"

#include <chrono>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "contactsync/apply_entry.h"
#include "contactsync/publish_record.h"
#include "contactsync/sync_folder.h"
#include "core/text.h"
#include "mail/message_id.h"

namespace quill::contactsync {

namespace {

std::string reduced_phone(std::string_view phone) {
    std::string out;
    for (char c : phone)
        if ((c >= '0' && c <= '9') || c == '+') out += c;
    return out;
}

} // namespace

// The peer entries that can match a contact, each kind of match keeping its newest candidate: the greatest
// `updatedAt`, of equal ones the entry visited last (peers in order, entries in file order).
class PeerIndex {
  public:
    explicit PeerIndex(const PeerEntries& peers) {
        std::size_t order = 0;
        for (std::size_t s = 0; s < peers.snapshot_count(); ++s)
            for (std::size_t i = 0; i < peers.entry_count(s); ++i) {
                const EntryKeys keys = peers.keys(s, i);
                const Candidate candidate{true, s, i, keys.updated_at, order++};
                if (!keys.email.empty()) offer(by_email_[text::fold_ascii_lower(keys.email)], candidate);
                const std::string phone = reduced_phone(keys.phone);
                if (phone.empty()) continue;
                offer(by_phone_[phone], candidate);
                if (keys.email.empty()) offer(by_phone_without_email_[phone], candidate);
            }
    }

    struct Candidate {
        bool found = false;
        std::size_t snapshot = 0;
        std::size_t index = 0;
        std::int64_t updated_at = 0;
        std::size_t order = 0;
    };

    // newest_matching_peer_entry: the newest entry for which is_same_contact holds.
    Candidate newest_match(const LocalContact& local) const {
        Candidate best;
        const std::string phone = reduced_phone(local.contact.phone);
        if (local.contact.email.empty()) {
            if (!phone.empty()) best = find(by_phone_, phone);
        } else {
            best = find(by_email_, text::fold_ascii_lower(local.contact.email));
            if (!phone.empty()) offer(best, find(by_phone_without_email_, phone));
        }
        return best;
    }

  private:
    using Table = std::unordered_map<std::string, Candidate>;

    static void offer(Candidate& held, const Candidate& next) {
        if (!next.found) return;
        if (!held.found || next.updated_at > held.updated_at ||
            (next.updated_at == held.updated_at && next.order > held.order))
            held = next;
    }

    static Candidate find(const Table& table, const std::string& key) {
        const auto it = table.find(key);
        return it == table.end() ? Candidate{} : it->second;
    }

    Table by_email_;
    Table by_phone_;
    Table by_phone_without_email_;
};

namespace {

std::int64_t changed_time(std::int64_t previous, std::int64_t now) {
    if (previous == std::numeric_limits<std::int64_t>::max()) return previous;
    return std::max(now, previous + 1);
}

void mark_own_change(SnapshotEntry& entry, std::int64_t now) {
    entry.updated_at = changed_time(entry.updated_at, now);
    entry.source_app = std::string(kOwnAppKey);
}

SnapshotEntry new_entry(LocalContact&& local, const SnapshotEntry* peer, std::int64_t now) {
    SnapshotEntry entry;
    entry.local_id = local.local_id;
    entry.state = local.state;
    entry.source_app = std::string(kOwnAppKey);
    entry.updated_at = now;
    if (!peer) {
        entry.sync_id = mail::random_uuid_v4();
        entry.contact = std::move(local.contact);
        return entry;
    }
    entry.sync_id = peer->sync_id;
    entry.contact = keep_peer_only_fields(std::move(local.contact), *peer);
    // Already published, unchanged, under the peer's identity: the peer's version it stays.
    if (entry.contact == peer->contact && entry.state == peer->state) {
        entry.source_app = peer->source_app;
        entry.updated_at = peer->updated_at;
    }
    return entry;
}

} // namespace

bool is_same_contact(const LocalContact& local, const SnapshotEntry& peer) {
    const std::string& own_email = local.contact.email;
    const std::string& peer_email = peer.contact.email;
    if (!peer_email.empty() && peer_email.size() == own_email.size() &&
        text::fold_ascii_lower(peer_email) == text::fold_ascii_lower(own_email))
        return true;
    if (!own_email.empty() && !peer_email.empty()) return false;
    const std::string phone = reduced_phone(peer.contact.phone);
    return !phone.empty() && phone == reduced_phone(local.contact.phone);
}

void take_peer_only_fields(SyncContact& contact, const SnapshotEntry& entry) {
    contact.telegram_username = entry.contact.telegram_username;
    contact.telegram_user_id = entry.contact.telegram_user_id;
    contact.contact_type = entry.contact.contact_type;
    contact.payment_terms_days = entry.contact.payment_terms_days;
}

SyncContact keep_peer_only_fields(SyncContact contact, const SnapshotEntry& entry) {
    take_peer_only_fields(contact, entry);
    return contact;
}

std::int64_t unix_millis_now() {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return std::max<std::int64_t>(0, millis);
}

namespace {

// Whether the local contact still is what the entry says: the same data and state, or, for an entry applied from
// a peer, what storing it made of it (a deleted person's data no longer matters).
bool is_unchanged(const SyncContact& published, const LocalContact& local, const SnapshotEntry& entry,
                  const CustomFieldDefinitions& definitions) {
    if (local.state != entry.state) return false;
    if (published == entry.contact) return true;
    if (entry.source_app == kOwnAppKey) return false;
    if (entry.state == SnapshotEntryState::deleted) return true;
    return published == keep_peer_only_fields(stored_form(entry.contact, entry.state, definitions), entry);
}

} // namespace

OwnSnapshotBuilder::OwnSnapshotBuilder(Snapshot& own, const PeerEntries& peers,
                                       const CustomFieldDefinitions& definitions, std::int64_t now,
                                       std::size_t expected_contacts, LazyOwnEntries* lazy)
    : own_(own), peers_(peers), definitions_(definitions), now_(now),
      own_count_(lazy ? lazy->count() : own.entries.size()), lazy_(lazy) {
    // Made before the index below, whose keys view the entries' texts: appending within this room moves none.
    if (!lazy && expected_contacts > own.entries.size()) own.entries.reserve(expected_contacts);
    own_by_local_id_.reserve(own_count_);
    first_.resize(own_count_);
    for (std::size_t i = 0; i < own_count_; ++i)
        first_[i] = own_by_local_id_.emplace(local_id_of(i), i).first->second; // the first entry of an id is kept
    taken_.resize(own_count_);
    fingerprints_.resize(own_count_);
}

OwnSnapshotBuilder::~OwnSnapshotBuilder() = default;

std::string_view OwnSnapshotBuilder::local_id_of(std::size_t index) const {
    return lazy_ ? lazy_->local_id(index) : own_.entries[index].local_id;
}

SnapshotEntryState OwnSnapshotBuilder::state_of(std::size_t index) const {
    return lazy_ ? lazy_->state(index) : own_.entries[index].state;
}

SnapshotEntry& OwnSnapshotBuilder::existing(std::size_t index) {
    return lazy_ ? lazy_->entry(index) : own_.entries[index];
}

void OwnSnapshotBuilder::take(LocalContact&& local) {
    const std::uint64_t fingerprint = local.fingerprint;
    const auto found = own_by_local_id_.find(local.local_id);
    if (found != own_by_local_id_.end()) {
        taken_[found->second] = true;
        fingerprints_[found->second] = fingerprint;
        if (lazy_ && fingerprint != 0 && lazy_->in_step(found->second, fingerprint)) return;
        SnapshotEntry& entry = existing(found->second);
        take_peer_only_fields(local.contact, entry); // as it would be published
        if (is_unchanged(local.contact, local, entry, definitions_)) return;
        entry.contact = std::move(local.contact);
        entry.state = local.state;
        mark_own_change(entry, now_);
        ++count_;
        return;
    }
    if (!peer_index_) peer_index_ = std::make_unique<PeerIndex>(peers_); // built only when some contact is new
    const auto match = peer_index_->newest_match(local);
    SnapshotEntry entry;
    if (match.found) {
        const SnapshotEntry peer = peers_.entry(match.snapshot, match.index);
        entry = new_entry(std::move(local), &peer, now_);
    } else {
        entry = new_entry(std::move(local), nullptr, now_);
    }
    // Into the room made at the start while it lasts; beyond it the entries would move under the index.
    if (added_.empty() && own_.entries.size() < own_.entries.capacity())
        own_.entries.push_back(std::move(entry));
    else
        added_.push_back(std::move(entry));
    fingerprints_.push_back(fingerprint); // the new entries end up in the order they were taken
    ++count_;
}

void OwnSnapshotBuilder::take_in_step(std::size_t index, std::uint64_t fingerprint) {
    // Only what the lazy entries know can be taken unread: a contact not read cannot be published.
    if (!lazy_ || index >= own_count_ || !lazy_->in_step(index, fingerprint))
        throw std::logic_error("a contact that was not read is not the one its entry is in step with");
    taken_[index] = true;
    fingerprints_[index] = fingerprint;
}

std::uint64_t OwnSnapshotBuilder::finish() {
    for (std::size_t i = 0; i < own_count_; ++i) {
        if (state_of(i) == SnapshotEntryState::deleted || taken_[first_[i]]) continue;
        fingerprints_[i] = 0;
        SnapshotEntry& entry = existing(i);
        entry.state = SnapshotEntryState::deleted;
        mark_own_change(entry, now_);
        ++count_;
    }
    // The new entries beyond the room are appended last, so that the index above never sees the entries move.
    own_by_local_id_.clear();
    if (added_.empty()) return count_;
    own_.entries.reserve(own_.entries.size() + added_.size());
    for (auto& entry : added_)
        own_.entries.push_back(std::move(entry));
    added_.clear();
    return count_;
}

std::uint64_t build_own_snapshot_entries(Snapshot& own, const std::vector<LocalContact>& locals,
                                         const std::vector<Snapshot>& peers, const CustomFieldDefinitions& definitions,
                                         std::int64_t now) {
    const SnapshotPeers peer_entries(peers);
    OwnSnapshotBuilder builder(own, peer_entries, definitions, now);
    for (const auto& local : locals)
        builder.take(LocalContact(local));
    return builder.finish();
}

std::uint64_t build_own_snapshot_entries(Snapshot& own, const std::vector<LocalContact>& locals,
                                         const std::vector<Snapshot>& peers,
                                         const CustomFieldDefinitions& definitions) {
    return build_own_snapshot_entries(own, locals, peers, definitions, unix_millis_now());
}

} // namespace quill::contactsync
