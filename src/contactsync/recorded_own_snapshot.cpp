#include "contactsync/recorded_own_snapshot.h"

#include <charconv>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

#include "contactsync/file_descriptor.h"
#include "contactsync/publish_record.h"
#include "contactsync/sync_files.h"
#include "contactsync/sync_folder.h"
#include "contactsync/sync_json.h"

namespace quill::contactsync {

namespace {

// Closes the file on a thread of its own. The file a rename replaced is freed only as its last descriptor closes,
// which for a snapshot of a hundred megabytes takes a good part of a pass; nobody needs to wait for it.
void close_in_background(FileDescriptor& file) {
    std::thread([fd = file.release()] { ::close(fd); }).detach();
}

// The record no longer matches the file it describes, which the file's identity rules out short of a deliberate
// edit that keeps its size and time.
class StaleRecord : public std::runtime_error {
  public:
    StaleRecord() : std::runtime_error("the own snapshot file changed while it was read") {}
};

[[noreturn]] void stale_record() {
    throw StaleRecord();
}

std::vector<EntryToLayOut> laid_out_whole(std::span<const SnapshotEntry* const> entries) {
    std::vector<EntryToLayOut> layout;
    layout.reserve(entries.size());
    for (const SnapshotEntry* entry : entries)
        layout.push_back({entry, {}});
    return layout;
}

PublishRecord record_of(const FileIdentity& file, const Snapshot& header, std::span<const SnapshotEntry* const> entries,
                        std::span<const std::uint64_t> fingerprints, const std::vector<TextSpan>& spans,
                        const CustomFieldDefinitions& definitions, const std::vector<RecordedPeer>& peers) {
    PublishRecord record;
    record.file = file;
    record.definitions = definitions_fingerprint(definitions);
    record.version = header.version;
    record.peers = peers;
    record.entries.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        record.entries.push_back({entries[i]->local_id, entries[i]->state, fingerprints[i], spans[i]});
    return record;
}

const CopyEarlierText kNoEarlierText = [](TextSpan, std::string&) { stale_record(); };

// The own entries a record describes: each held as its local id and state until it is read from the file.
class RecordedEntries : public LazyOwnEntries {
  public:
    RecordedEntries(int fd, const PublishRecord& record) : fd_(fd), record_(record) {}

    std::size_t count() const override { return record_.entries.size(); }
    const std::string& local_id(std::size_t index) const override { return record_.entries[index].local_id; }
    SnapshotEntryState state(std::size_t index) const override {
        const SnapshotEntry* read = loaded(index);
        return read ? read->state : record_.entries[index].state;
    }
    bool in_step(std::size_t index, std::uint64_t fingerprint) const override {
        return !loaded(index) && record_.entries[index].fingerprint == fingerprint;
    }

    SnapshotEntry& entry(std::size_t index) override {
        if (const auto found = loaded_.find(index); found != loaded_.end()) return found->second;
        // The entry's text read as the one entry of a snapshot, by the very rules that read the whole file.
        const RecordedEntry& recorded = record_.entries[index];
        std::string text = R"({"version":1,"appId":"","entries":[)";
        copy_text(recorded.text, text);
        text += "]}";
        Snapshot read;
        try {
            read = parse_snapshot(text);
        } catch (const std::runtime_error&) {
            stale_record();
        }
        if (read.entries.size() != 1 || read.entries[0].local_id != recorded.local_id ||
            read.entries[0].state != recorded.state)
            stale_record();
        return loaded_.emplace(index, std::move(read.entries[0])).first->second;
    }

    // The entry at `index` when it was read, else none.
    const SnapshotEntry* loaded(std::size_t index) const {
        const auto found = loaded_.find(index);
        return found == loaded_.end() ? nullptr : &found->second;
    }

    // Appends the text at `span` of the file, an entry's text as its braces show.
    void copy_text(TextSpan span, std::string& out) const {
        const std::size_t start = out.size();
        copy_bytes(span, out);
        if (out[start] != '{' || out.back() != '}') stale_record();
    }

    // Appends the bytes at `span` of the file.
    void copy_bytes(TextSpan span, std::string& out) const {
        const std::size_t start = out.size();
        out.resize(start + span.length);
        std::size_t done = 0;
        while (done < span.length) {
            const ssize_t n =
                ::pread(fd_, out.data() + start + done, span.length - done, static_cast<off_t>(span.offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) stale_record();
            done += static_cast<std::size_t>(n);
        }
    }

  private:
    int fd_;
    const PublishRecord& record_;
    std::unordered_map<std::size_t, SnapshotEntry> loaded_;
};

// Rewrites the own snapshot after publishing over it: the recorded entries that were not read are copied as they
// stand, the new ones (the entries of `added`) follow.
void write_over_record(const std::filesystem::path& database, const Snapshot& added, const RecordedEntries& recorded,
                       const PublishRecord& record, std::span<const std::uint64_t> fingerprints,
                       const CustomFieldDefinitions& definitions, const std::vector<RecordedPeer>& peers) {
    std::vector<EntryToLayOut> layout;
    layout.reserve(record.entries.size() + added.entries.size());
    for (std::size_t i = 0; i < record.entries.size(); ++i) {
        const SnapshotEntry* read = recorded.loaded(i);
        layout.push_back(read ? EntryToLayOut{read, {}} : EntryToLayOut{nullptr, record.entries[i].text});
    }
    for (const auto& entry : added.entries)
        layout.push_back({&entry, {}});
    std::vector<TextSpan> spans;
    PublishRecord written;
    const CopyEarlierText copy = [&](TextSpan span, std::string& out) { recorded.copy_bytes(span, out); };
    write_sync_file(
        snapshot_file_path(kOwnAppKey),
        [&](const TextSink& sink) {
            spans.clear();
            write_snapshot_text(added, layout, copy, sink, spans);
        },
        system_file_system(), &written.file);
    written.definitions = definitions_fingerprint(definitions);
    written.version = added.version;
    written.peers = peers;
    written.entries.reserve(layout.size());
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const bool is_recorded = i < record.entries.size();
        const std::string& local_id = is_recorded ? record.entries[i].local_id : layout[i].entry->local_id;
        const SnapshotEntryState state = is_recorded ? recorded.state(i) : layout[i].entry->state;
        written.entries.push_back({local_id, state, fingerprints[i], spans[i]});
    }
    write_publish_record(publish_record_path(database), written);
}

} // namespace

void write_recorded_own_snapshot(const std::filesystem::path& database, const Snapshot& header,
                                 std::span<const SnapshotEntry* const> entries,
                                 std::span<const std::uint64_t> fingerprints, const CustomFieldDefinitions& definitions,
                                 const std::vector<RecordedPeer>& peers) {
    const std::vector<EntryToLayOut> layout = laid_out_whole(entries);
    std::vector<TextSpan> spans;
    FileIdentity written;
    write_sync_file(
        snapshot_file_path(kOwnAppKey),
        [&](const TextSink& sink) {
            spans.clear();
            write_snapshot_text(header, layout, kNoEarlierText, sink, spans);
        },
        system_file_system(), &written);
    write_publish_record(publish_record_path(database),
                         record_of(written, header, entries, fingerprints, spans, definitions, peers));
}

void record_own_snapshot_if_it_holds(const std::filesystem::path& database, const Snapshot& header,
                                     std::span<const SnapshotEntry* const> entries,
                                     std::span<const std::uint64_t> fingerprints,
                                     const CustomFieldDefinitions& definitions,
                                     const std::vector<RecordedPeer>& peers) {
    const auto path = snapshot_file_path(kOwnAppKey);
    const FileIdentity before = identity_of(path);
    if (!before.exists) return;
    const std::vector<EntryToLayOut> layout = laid_out_whole(entries);
    std::vector<TextSpan> spans;
    const bool holds = sync_file_holds(path, [&](const TextSink& sink) {
        spans.clear();
        write_snapshot_text(header, layout, kNoEarlierText, sink, spans);
    });
    // A file replaced while it was compared may not be the one that held the text.
    if (!holds || !(identity_of(path) == before)) return;
    write_publish_record(publish_record_path(database),
                         record_of(before, header, entries, fingerprints, spans, definitions, peers));
}

InStepRows in_step_rows(const PublishRecord& record) {
    InStepRows rows;
    rows.reserve(record.entries.size());
    std::unordered_set<std::string_view> seen;
    seen.reserve(record.entries.size());
    for (const auto& entry : record.entries) {
        if (!seen.insert(entry.local_id).second || entry.fingerprint == 0) continue;
        // Only a local id as publishing writes a row id names a row.
        std::int64_t id = 0;
        const char* end = entry.local_id.data() + entry.local_id.size();
        const auto [stop, error] = std::from_chars(entry.local_id.data(), end, id);
        if (error == std::errc() && stop == end && std::to_string(id) == entry.local_id)
            rows.emplace(id, InStepRow{entry.fingerprint, static_cast<std::size_t>(&entry - record.entries.data())});
    }
    return rows;
}

std::optional<PublishRecord> current_publish_record(const std::filesystem::path& database) {
    std::optional<PublishRecord> record = read_publish_record(publish_record_path(database));
    if (record && !(identity_of(snapshot_file_path(kOwnAppKey)) == record->file)) record.reset();
    return record;
}

std::optional<std::uint64_t> publish_over_record(const std::filesystem::path& database, PublishRecord record,
                                                 LocalContactStream& contacts, const PeerEntries& peers,
                                                 std::int64_t now,
                                                 const std::function<std::vector<RecordedPeer>()>& validated_peers) {
    const auto record_path = publish_record_path(database);
    // The entries are read through this very file, which must still be the one the record describes: the rows in
    // step with it are being read in part already.
    FileDescriptor file(::open(snapshot_file_path(kOwnAppKey).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 || !(identity_of(file.get()) == record.file)) {
        remove_publish_record(record_path);
        stale_record();
    }
    const CustomFieldDefinitions& definitions = contacts.definitions();
    if (definitions_fingerprint(definitions) != record.definitions) return std::nullopt;

    // The own snapshot's header, and the entries new to it once the contacts are taken.
    Snapshot added{record.version, std::string(kOwnAppKey), {}};
    RecordedEntries recorded(file.get(), record);
    std::uint64_t published = 0;
    std::vector<std::uint64_t> fingerprints;
    try {
        OwnSnapshotBuilder builder(added, peers, definitions, now, contacts.expected_count(), &recorded);
        contacts.for_each([&](LocalContact& local) { builder.take(std::move(local)); });
        const std::vector<std::uint64_t>& marks = contacts.in_step_marks();
        for (std::size_t i = 0; i < marks.size(); ++i)
            if (marks[i] != 0) builder.take_in_step(i, marks[i]);
        published = builder.finish();
        fingerprints = builder.fingerprints();
    } catch (const StaleRecord&) {
        remove_publish_record(record_path); // the next pass reads the file whole
        throw;
    }
    const std::vector<RecordedPeer> peer_files = validated_peers();
    if (published == 0) {
        // The file stays; the record learns the contacts found in step that it did not know to be, and the peers.
        bool learned = peer_files != record.peers;
        for (std::size_t i = 0; i < fingerprints.size(); ++i) {
            learned = learned || fingerprints[i] != record.entries[i].fingerprint;
            record.entries[i].fingerprint = fingerprints[i];
        }
        record.peers = peer_files;
        if (learned) write_publish_record(record_path, record);
        return 0;
    }
    try {
        write_over_record(database, added, recorded, record, fingerprints, definitions, peer_files);
    } catch (const StaleRecord&) {
        remove_publish_record(record_path);
        throw;
    }
    close_in_background(file);
    return published;
}

} // namespace quill::contactsync
