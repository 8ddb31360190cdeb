/*
 * Keeps a record of a published file on disk: the file's identity, the peers' files, and for each
 * entry its state, fingerprint and place in the file's text. Writing lays the fields out in a
 * fixed order between a magic at the front and a checksum at the end, and reading checks both
 * before it takes a single field. Any doubt gives no record instead of a partial one. A failed
 * write also removes the old record, and errors are not reported to the caller.
 */
#include "contactsync/publish_record.h"

#include <cstring>
#include <fstream>
#include <system_error>

#include "contactsync/fingerprint.h"
#include "mail/message_id.h"

namespace quill::contactsync {

namespace {

// The layout's name and version; a record of another layout is not read.
constexpr char kMagic[8] = {'Q', 'S', 'P', 'U', 'B', 'R', 'E', '1'};

// The record's bytes, written and read in the machine's own byte order: the record never leaves it.
class RecordWriter {
  public:
    // Copies the value's bytes as they lie in memory, so the type of the argument decides the
    // width on disk. Callers cast to fixed-width types where the source type could vary, and get()
    // must be called with the same type.
    template <class T> void put(T value) { bytes_.append(reinterpret_cast<const char*>(&value), sizeof value); }
    void put_text(std::string_view text) {
        put(static_cast<std::uint32_t>(text.size()));
        bytes_ += text;
    }
    std::string& bytes() { return bytes_; }

  private:
    std::string bytes_;
};

class RecordReader {
  public:
    explicit RecordReader(std::string_view bytes) : bytes_(bytes) {}
    template <class T> bool get(T& value) {
        // A short read consumes nothing and returns false, which parse_record() turns into no
        // record.
        if (bytes_.size() < sizeof value) return false;
        std::memcpy(&value, bytes_.data(), sizeof value);
        bytes_.remove_prefix(sizeof value);
        return true;
    }
    bool get_text(std::string& text) {
        std::uint32_t size = 0;
        // The length comes from the file, so it is held against the bytes left before any text is
        // taken.
        if (!get(size) || bytes_.size() < size) return false;
        text.assign(bytes_.data(), size);
        bytes_.remove_prefix(size);
        return true;
    }
    bool at_end() const { return bytes_.empty(); }

  private:
    std::string_view bytes_;
};

std::uint64_t checksum(std::string_view bytes) {
    Fingerprint f;
    f.add(bytes);
    return f.value();
}

// get_identity() reads these five numbers back in this order and with these widths. The casts are
// needed because dev_t, ino_t, off_t and time_t differ between platforms.
void put_identity(RecordWriter& w, const FileIdentity& file) {
    w.put(static_cast<std::uint64_t>(file.device));
    w.put(static_cast<std::uint64_t>(file.inode));
    w.put(static_cast<std::int64_t>(file.size));
    w.put(static_cast<std::int64_t>(file.modified.tv_sec));
    w.put(static_cast<std::int64_t>(file.modified.tv_nsec));
}

bool get_identity(RecordReader& r, FileIdentity& file) {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, seconds = 0, nanoseconds = 0;
    if (!r.get(device) || !r.get(inode) || !r.get(size) || !r.get(seconds) || !r.get(nanoseconds)) return false;
    // The leading true is not stored in the record; every identity read back gets it.
    file = {true,
            static_cast<dev_t>(device),
            static_cast<ino_t>(inode),
            static_cast<off_t>(size),
            {static_cast<time_t>(seconds), static_cast<long>(nanoseconds)}};
    return true;
}

std::string record_bytes(const PublishRecord& record) {
    RecordWriter w;
    w.bytes().append(kMagic, sizeof kMagic);
    put_identity(w, record.file);
    w.put(record.definitions);
    w.put(record.version);
    w.put(static_cast<std::uint64_t>(record.peers.size()));
    for (const auto& peer : record.peers) {
        w.put_text(peer.key);
        put_identity(w, peer.file);
    }
    w.put(static_cast<std::uint64_t>(record.entries.size()));
    for (const auto& entry : record.entries) {
        w.put_text(entry.local_id);
        w.put(static_cast<std::uint8_t>(entry.state));
        w.put(entry.fingerprint);
        w.put(entry.text.offset);
        w.put(entry.text.length);
    }
    // Computed over everything written so far, the magic included, and so it has to be the last
    // field.
    w.put(checksum(w.bytes()));
    // bytes() returns a reference, so without the move the whole record would be copied on return.
    return std::move(w.bytes());
}

std::optional<PublishRecord> parse_record(std::string_view bytes) {
    std::uint64_t stored_checksum = 0;
    // Makes sure that the magic and the checksum, 16 bytes together, are there before either is
    // read from its end of the data.
    if (bytes.size() < sizeof kMagic + sizeof stored_checksum) return std::nullopt;
    if (std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) return std::nullopt;
    std::memcpy(&stored_checksum, bytes.data() + bytes.size() - sizeof stored_checksum, sizeof stored_checksum);
    bytes.remove_suffix(sizeof stored_checksum);
    if (checksum(bytes) != stored_checksum) return std::nullopt;
    RecordReader r(bytes.substr(sizeof kMagic));
    PublishRecord record;
    std::uint64_t peers = 0, count = 0;
    // The peer count is limited before the resize below, so a senseless number cannot ask for a
    // huge allocation. A record with more than 64 peers counts as unreadable.
    if (!get_identity(r, record.file) || !r.get(record.definitions) || !r.get(record.version) || !r.get(peers) ||
        peers > 64)
        return std::nullopt;
    record.peers.resize(static_cast<std::size_t>(peers));
    for (auto& peer : record.peers)
        if (!r.get_text(peer.key) || !get_identity(r, peer.file)) return std::nullopt;
    if (!r.get(count)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(record.file.size);
    // Each entry takes at least this many bytes: no count can ask for more room than the record's size.
    constexpr std::size_t kSmallestEntry = 4 + 1 + 8 + 8 + 8;
    // The sum is 29, so 2,900 bytes admit at most 100 entries. The division avoids the overflow
    // that multiplying `count` could bring.
    if (count > bytes.size() / kSmallestEntry) return std::nullopt;
    record.entries.resize(static_cast<std::size_t>(count));
    for (auto& entry : record.entries) {
        std::uint8_t state = 0;
        if (!r.get_text(entry.local_id) || !r.get(state) || !r.get(entry.fingerprint) || !r.get(entry.text.offset) ||
            !r.get(entry.text.length))
            return std::nullopt;
        // Relies on `deleted` being the highest state. A state added after it would make every
        // record that holds one unreadable until this check changes.
        if (state > static_cast<std::uint8_t>(SnapshotEntryState::deleted)) return std::nullopt;
        entry.state = static_cast<SnapshotEntryState>(state);
        // Each entry's text must lie inside the published file. Comparing with what is left after
        // the offset avoids a sum that could wrap: with size 100, offset 90 and length 20, 20 is
        // more than the 10 left and the record is refused.
        if (entry.text.length < 2 || entry.text.offset > size || entry.text.length > size - entry.text.offset)
            return std::nullopt;
    }
    // Leftover bytes mean that the counts and the content disagree, even under a matching
    // checksum.
    if (!r.at_end()) return std::nullopt;
    return record;
}

} // namespace

std::filesystem::path publish_record_path(const std::filesystem::path& database) {
    return database.parent_path() / "contact-sync-published.record";
}

std::optional<PublishRecord> read_publish_record(const std::filesystem::path& path) {
    // Read in one go: every publishing pass reads it, and at a million contacts it holds tens of megabytes.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    // The stream was opened at its end, so its position is the file's size. An empty file passes
    // the read and is then turned down by parse_record() as too short.
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    in.seekg(0);
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return parse_record(bytes);
}

void write_publish_record(const std::filesystem::path& path, const PublishRecord& record) noexcept {
    std::error_code ignored;
    try {
        // Not synced: after a crash a record that did not reach the disk whole fails its checksum and is not used.
        auto temporary = path;
        // The temporary file lies in the same directory, so the rename stays within one file
        // system and readers see either the old record or the new one. The random part keeps two
        // writers from sharing a temporary file.
        temporary += "." + mail::random_uuid_v4() + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            const std::string bytes = record_bytes(record);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            // Closed before the check, because buffered bytes may fail to be written only at this
            // point.
            out.close();
            if (!out) {
                std::filesystem::remove(temporary, ignored);
                // The old record goes too: it describes an earlier publication, and having none is
                // preferred to having one that is out of date.
                remove_publish_record(path);
                return;
            }
        }
        std::filesystem::rename(temporary, path, ignored);
        if (ignored) {
            std::filesystem::remove(temporary, ignored);
            remove_publish_record(path);
        }
    } catch (...) {
        // The function is noexcept, so an exception such as a failed allocation has to end here;
        // it is handled like a failed write.
        remove_publish_record(path);
    }
}

void remove_publish_record(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::uint64_t definitions_fingerprint(const CustomFieldDefinitions& definitions) {
    Fingerprint f;
    // The counts go in as well as the texts, so that where one definition's options end is part of
    // what is hashed. Otherwise an option could be taken for the key of the definition after it.
    f.add(static_cast<std::uint64_t>(definitions.size()));
    for (const auto& [key, definition] : definitions) {
        f.add(key);
        f.add(definition.label);
        f.add(definition.field_type);
        f.add(static_cast<std::uint64_t>(definition.options.size()));
        for (const auto& option : definition.options)
            f.add(option);
    }
    return f.value();
}

} // namespace quill::contactsync
