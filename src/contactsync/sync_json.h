// The JSON text of the contact-sync files: strict readers straight into the records, and the one layout every
// contact-sync file is written in (two-space indentation, keys in declared order, custom values by key bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "contactsync/snapshot.h"

namespace quill::contactsync {

// Parses a whole snapshot document. Throws detail::DataFault (a std::runtime_error) describing the first broken
// rule: the caller adds "Contact Sync data is invalid: ".
Snapshot parse_snapshot(std::string_view text);

// The same for a document read in pieces: `read` fills up to `size` bytes of `buffer` and answers 0 at the end.
// `expected_bytes`, the document's length when it is known, lets the entries make room for all of them early
// instead of moving each one every time they outgrow their room.
Snapshot parse_snapshot(const std::function<std::size_t(char* buffer, std::size_t size)>& read,
                        std::uint64_t expected_bytes = 0);

// The snapshot laid out for its file; texts that are not valid UTF-8 are written with U+FFFD in their place, so
// that no reader ever finds the file unreadable.
std::string snapshot_text(const Snapshot& snapshot);

// The same text handed to `sink` in pieces, in order.
void write_snapshot_text(const Snapshot& snapshot, const std::function<void(std::string_view)>& sink);

// The text of a snapshot with the version and "appId" of `header` and these entries, in this order (the entries of
// `header` are not written).
void write_snapshot_text(const Snapshot& header, std::span<const SnapshotEntry* const> entries,
                         const std::function<void(std::string_view)>& sink);

// Where one entry's text lies in a snapshot's text: from its opening brace to past its closing one.
struct TextSpan {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// One entry of a snapshot being laid out: `entry` to be written, or, without it, the text of an entry this layout
// wrote before (at `earlier`). `copy_earlier` appends the bytes at a span of that earlier text to its string;
// entries that lay one after another there are copied together.
struct EntryToLayOut {
    const SnapshotEntry* entry = nullptr;
    TextSpan earlier;
};
using CopyEarlierText = std::function<void(TextSpan span, std::string& out)>;

// The same text with entries of either kind; where each entry now lies is appended to `spans`.
void write_snapshot_text(const Snapshot& header, std::span<const EntryToLayOut> entries,
                         const CopyEarlierText& copy_earlier, const std::function<void(std::string_view)>& sink,
                         std::vector<TextSpan>& spans);

} // namespace quill::contactsync
