/*
 * Stores each snapshot entry as one run of bytes in a shared block and remembers its block and
 * offset. pack() fixes the field order, and keys() and entry() read the bytes back in that same
 * order, so a change to one must be made in all three. No field carries a tag or a name. keys()
 * copies no text and stops after the phone, while entry() rebuilds the whole record with its own
 * strings.
 */
#include "contactsync/packed_entries.h"

#include <array>
#include <cstring>

#include <nlohmann/json.hpp>

namespace quill::contactsync {

namespace {

// Blocks are reserved whole before anything is written, so that no block's text ever moves (keys point into it).
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

// The texts of a contact in the order they are packed; the address and the phone come first after the names, so
// that reading the keys stops early.
constexpr std::array<std::string SyncContact::*, 22> kTexts{
    &SyncContact::first_name,
    &SyncContact::last_name,
    &SyncContact::display_name,
    &SyncContact::email,
    &SyncContact::phone,
    &SyncContact::address,
    &SyncContact::postal_code,
    &SyncContact::country_name,
    &SyncContact::country_code,
    &SyncContact::company,
    &SyncContact::job_title,
    &SyncContact::birthday,
    &SyncContact::language,
    &SyncContact::language_code,
    &SyncContact::currency_code,
    &SyncContact::tax_number,
    &SyncContact::lead_source,
    &SyncContact::consent,
    &SyncContact::notes,
    &SyncContact::telegram_username,
    &SyncContact::telegram_user_id,
    &SyncContact::contact_type,
};

// Writes seven bits a byte, lowest first, with the top bit set while more follow. 300 becomes 0xAC
// 0x02: its low seven bits are 0x2C, plus 0x80, and then 300 >> 7 is 2. Lengths below 128 thus
// cost one byte.
void put_count(std::string& out, std::uint64_t n) {
    while (n >= 0x80) {
        out += static_cast<char>((n & 0x7F) | 0x80);
        n >>= 7;
    }
    out += static_cast<char>(n);
}

void put_text(std::string& out, std::string_view text) {
    put_count(out, text.size());
    out += text;
}

// Always eight bytes in the machine's own order. They may land at any offset in a block, so both
// sides go through memcpy instead of a cast pointer.
void put_int64(std::string& out, std::int64_t value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

// Reads back what the put_ functions wrote, from one entry's start on.
class Unpacker {
  public:
    explicit Unpacker(const char* at) : at_(at) {}
    std::uint64_t count() {
        std::uint64_t n = 0;
        for (int shift = 0;; shift += 7) {
            const auto byte = static_cast<unsigned char>(*at_++);
            n |= std::uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80)) return n;
        }
    }
    // The view points into the block and lives only as long as that block does.
    std::string_view text() {
        const auto n = static_cast<std::size_t>(count());
        const std::string_view out(at_, n);
        at_ += n;
        return out;
    }
    std::int64_t int64() {
        std::int64_t value = 0;
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    unsigned char byte() { return static_cast<unsigned char>(*at_++); }

  private:
    const char* at_;
};

std::string pack(const SnapshotEntry& e) {
    std::string out;
    out += static_cast<char>(e.state);
    put_int64(out, e.updated_at);
    put_text(out, e.sync_id);
    put_text(out, e.source_app);
    put_text(out, e.local_id);
    const SyncContact& c = e.contact;
    for (const auto text : kTexts)
        put_text(out, c.*text);
    // One byte holds two flags and whether payment terms follow: a custom display name with terms
    // gives 1 | 4 = 5. The reader needs bit 4 to know if eight more bytes come before the variable
    // count.
    out +=
        static_cast<char>((c.display_name_custom ? 1 : 0) | (c.is_incomplete ? 2 : 0) | (c.payment_terms_days ? 4 : 0));
    if (c.payment_terms_days) put_int64(out, *c.payment_terms_days);
    put_count(out, c.variables.size());
    for (const auto& [key, v] : c.variables) {
        put_text(out, key);
        put_text(out, v.label);
        put_text(out, v.variable_type);
        put_count(out, v.options.size());
        for (const auto& option : v.options)
            put_text(out, option);
        // Read from the file, so valid UTF-8; the dump keeps every number as it was read.
        put_text(out, v.value.dump());
    }
    return out;
}

} // namespace

void PackedEntries::add(const SnapshotEntry& entry) {
    const std::string packed = pack(entry);
    // An entry is never split. When it does not fit in the room left, a new block starts, and an
    // entry above one MiB gets a block of its own size. Growing `blocks_` moves the string objects
    // but not their heap buffers, so views handed out earlier still hold.
    if (blocks_.empty() || blocks_.back().size() + packed.size() > blocks_.back().capacity()) {
        blocks_.emplace_back();
        blocks_.back().reserve(std::max(kBlockBytes, packed.size()));
    }
    std::string& block = blocks_.back();
    // The place is taken before the append, while the block's size is still the offset where this
    // entry will begin.
    places_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(block.size())});
    block += packed;
}

EntryKeys PackedEntries::keys(std::size_t index) const {
    const Place place = places_[index];
    Unpacker in(blocks_[place.block].data() + place.offset);
    EntryKeys keys;
    // The state byte is read only to step past it. Each skipped text must also be read, since its
    // length is what leads to the next field.
    in.byte();
    keys.updated_at = in.int64();
    keys.sync_id = in.text();
    keys.source_app = in.text();
    in.text(); // local id
    in.text(); // first name
    in.text(); // last name
    in.text(); // display name
    keys.email = in.text();
    keys.phone = in.text();
    return keys;
}

SnapshotEntry PackedEntries::entry(std::size_t index) const {
    const Place place = places_[index];
    Unpacker in(blocks_[place.block].data() + place.offset);
    SnapshotEntry e;
    e.state = static_cast<SnapshotEntryState>(in.byte());
    e.updated_at = in.int64();
    e.sync_id = in.text();
    e.source_app = in.text();
    e.local_id = in.text();
    SyncContact& c = e.contact;
    for (const auto text : kTexts)
        c.*text = in.text();
    const unsigned char flags = in.byte();
    c.display_name_custom = flags & 1;
    c.is_incomplete = flags & 2;
    if (flags & 4) c.payment_terms_days = in.int64();
    for (auto n = in.count(); n > 0; --n) {
        // The key was written first, so the variable can be created under it and filled in place.
        SyncVariable& v = c.variables[std::string(in.text())];
        v.label = in.text();
        v.variable_type = in.text();
        for (auto options = in.count(); options > 0; --options)
            v.options.emplace_back(in.text());
        v.value = nlohmann::json::parse(in.text());
    }
    return e;
}

// The views point into the snapshot's own strings, so they last no longer than the vector this
// object refers to.
EntryKeys SnapshotPeers::keys(std::size_t snapshot, std::size_t index) const {
    const SnapshotEntry& e = peers_[snapshot].entries[index];
    return {e.sync_id, e.source_app, e.contact.email, e.contact.phone, e.updated_at};
}

} // namespace quill::contactsync
