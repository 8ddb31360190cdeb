#include "contactsync/recorded_own_snapshot.h"

#include <charconv>
#include <stdexcept>
#include <unordered_set>

#include <fcntl.h>
#include <unistd.h>

#include "contactsync/publish_record.h"
#include "contactsync/sync_files.h"
#include "contactsync/sync_folder.h"
#include "contactsync/sync_json.h"

namespace quill::contactsync {

namespace {

class OpenFile {
  public:
    explicit OpenFile(int fd) : fd_(fd) {}
    ~OpenFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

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
    RecordedEntries(int fd, const PublishRecord& record, Snapshot& own)
        : fd_(fd), record_(record), own_(own), loaded_(record.entries.size()) {}

    bool in_step(std::size_t index, std::uint64_t fingerprint) const override {
        return !loaded_[index] && record_.entries[index].fingerprint == fingerprint;
    }

    void load(std::size_t index) override {
        if (loaded_[index]) return;
        // The entry's text read as the one entry of a snapshot, by the very rules that read the whole file.
        std::string text = R"({"version":1,"appId":"","entries":[)";
        copy_text(record_.entries[index].text, text);
        text += "]}";
        Snapshot read;
        try {
            read = parse_snapshot(text);
        } catch (const std::runtime_error&) {
            stale_record();
        }
        SnapshotEntry& entry = own_.entries[index];
        if (read.entries.size() != 1 || read.entries[0].local_id != entry.local_id ||
            read.entries[0].state != entry.state)
            stale_record();
        entry = std::move(read.entries[0]);
        loaded_[index] = true;
    }

    bool loaded(std::size_t index) const { return loaded_[index]; }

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
    Snapshot& own_;
    std::vector<bool> loaded_;
};

// The own entries as the record tells them, none of them read yet.
Snapshot recorded_snapshot(PublishRecord& record) {
    Snapshot own;
    own.version = record.version;
    own.app_id = std::string(kOwnAppKey);
    own.entries.resize(record.entries.size());
    for (std::size_t i = 0; i < record.entries.size(); ++i) {
        own.entries[i].local_id = std::move(record.entries[i].local_id);
        own.entries[i].state = record.entries[i].state;
    }
    return own;
}

// Rewrites the own snapshot after publishing over it: the entries that were not read are copied as they stand.
void write_over_record(const std::filesystem::path& database, const Snapshot& own, const RecordedEntries& recorded,
                       const PublishRecord& record, std::span<const std::uint64_t> fingerprints,
                       const CustomFieldDefinitions& definitions, const std::vector<RecordedPeer>& peers) {
    std::vector<EntryToLayOut> layout;
    std::vector<const SnapshotEntry*> entries;
    layout.reserve(own.entries.size());
    entries.reserve(own.entries.size());
    for (std::size_t i = 0; i < own.entries.size(); ++i) {
        const bool copied = i < record.entries.size() && !recorded.loaded(i);
        layout.push_back(copied ? EntryToLayOut{nullptr, record.entries[i].text} : EntryToLayOut{&own.entries[i], {}});
        entries.push_back(&own.entries[i]);
    }
    std::vector<TextSpan> spans;
    FileIdentity written;
    const CopyEarlierText copy = [&](TextSpan span, std::string& out) { recorded.copy_bytes(span, out); };
    write_sync_file(
        snapshot_file_path(kOwnAppKey),
        [&](const TextSink& sink) {
            spans.clear();
            write_snapshot_text(own, layout, copy, sink, spans);
        },
        system_file_system(), &written);
    write_publish_record(publish_record_path(database),
                         record_of(written, own, entries, fingerprints, spans, definitions, peers));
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
    OpenFile file(::open(snapshot_file_path(kOwnAppKey).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0 || !(identity_of(file.get()) == record.file)) {
        remove_publish_record(record_path);
        stale_record();
    }
    const CustomFieldDefinitions& definitions = contacts.definitions();
    if (definitions_fingerprint(definitions) != record.definitions) return std::nullopt;

    Snapshot own = recorded_snapshot(record);
    RecordedEntries recorded(file.get(), record, own);
    std::uint64_t published = 0;
    std::vector<std::uint64_t> fingerprints;
    try {
        OwnSnapshotBuilder builder(own, peers, definitions, now, contacts.expected_count(), &recorded);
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
            record.entries[i].local_id = own.entries[i].local_id;
            learned = learned || fingerprints[i] != record.entries[i].fingerprint;
            record.entries[i].fingerprint = fingerprints[i];
        }
        record.peers = peer_files;
        if (learned) write_publish_record(record_path, record);
        return 0;
    }
    try {
        write_over_record(database, own, recorded, record, fingerprints, definitions, peer_files);
    } catch (const StaleRecord&) {
        remove_publish_record(record_path);
        throw;
    }
    return published;
}

} // namespace quill::contactsync
