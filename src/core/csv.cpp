/*
 * Splits bytes into records and turns fields back into quoted text. Parsing goes through peek()
 * and get(), which hide whether bytes come from the caller's text or from chunks of a stream;
 * next() passes blank lines if asked, then collects fields until a line end or the end of input.
 * The writer quotes through csv_field() and tests the stream after each record and flush.
 */
#include "core/csv.h"

#include <cerrno>
#include <cstring>
#include <istream>
#include <ostream>
#include <utility>

namespace quill::core {

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

} // namespace

CsvReader::CsvReader(std::string_view text, CsvOptions options) : buffer_(text), options_(options) {}

CsvReader::CsvReader(std::istream& in, CsvOptions options) : in_(&in), options_(options) {}

bool CsvReader::refill() {
    // A short read at the end leaves the stream failed, so later calls stop here; text input has
    // no stream and ends with its buffer.
    if (!in_ || !*in_) return false;
    chunk_.resize(kChunkSize);
    in_->read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    chunk_.resize(static_cast<std::size_t>(in_->gcount()));
    // The view points into chunk_ and must be set again after each resize. Refilling discards the
    // old chunk, so it may happen only once that is used up.
    buffer_ = chunk_;
    pos_ = 0;
    return !chunk_.empty();
}

int CsvReader::peek() {
    if (pushback_ != kEnd) return pushback_;
    if (pos_ == buffer_.size() && !refill()) return kEnd;
    // Through unsigned char, so that byte 0xFF reads as 255 and not as kEnd (-1).
    return static_cast<unsigned char>(buffer_[pos_]);
}

int CsvReader::get() {
    // A pushed-back byte was already passed in the buffer, so pos_ stays put.
    if (pushback_ != kEnd) return std::exchange(pushback_, kEnd);
    const int c = peek();
    if (c != kEnd) ++pos_;
    return c;
}

bool CsvReader::ends_line(int c) {
    if (c == '\n') {
        ++line_;
        return true;
    }
    if (c != '\r') return false;
    // peek() may refill here, so a CRLF split across two chunks still counts as one line end.
    if (peek() == '\n') {
        get();
    } else if (!options_.lone_cr_ends_line) {
        return false;
    }
    ++line_;
    return true;
}

void CsvReader::skip_rest_of_line() {
    for (int c = get(); c != kEnd; c = get())
        if (ends_line(c)) return;
}

void CsvReader::skip_blank_lines() {
    for (;;) {
        const int c = peek();
        if (c == '\n') {
            get();
            ++line_;
        } else if (c == '\r') {
            get();
            if (peek() == '\n') {
                get();
            } else if (!options_.lone_cr_ends_line) {
                pushback_ = '\r'; // field text: the record begins with it
                return;
            }
            ++line_;
        } else {
            return;
        }
    }
}

std::optional<CsvRecord> CsvReader::next() {
    if (options_.skip_blank_lines) skip_blank_lines();
    if (peek() == kEnd) return std::nullopt;
    record_line_ = line_;

    CsvRecord record(1);
    for (;;) {
        std::string& field = record.back();
        int c = get();
        // A quote opens a quoted field only as its first byte; ab"c keeps the quote as text.
        if (c == '"' && field.empty()) {
            // A quoted field runs to the next lone quote, across separators and line ends.
            for (;;) {
                c = get();
                if (c == kEnd)
                    throw CsvError("a quoted field that begins on line " + std::to_string(record_line_) +
                                   " is never closed");
                // The CR of a CRLF is not counted, as its LF will be.
                if (c == '\n' || (c == '\r' && peek() != '\n')) ++line_;
                if (c != '"') {
                    field += static_cast<char>(c);
                } else if (peek() == '"') {
                    // A doubled quote: the input "a""b" gives a"b.
                    field += static_cast<char>(get());
                } else {
                    break;
                }
            }
            c = get();
            if (c != kEnd && c != options_.separator && c != '\n' && c != '\r') {
                // Saved before the skip moves line_ on. The rest of the line is consumed so that
                // the following call starts at a new record.
                const std::size_t line = line_;
                skip_rest_of_line();
                throw CsvError("a quoted field on line " + std::to_string(line) +
                               " is followed by text before the next separator");
            }
        }
        // The end of input also completes a record: "a," without a line end gives two fields, the
        // second empty.
        if (c == kEnd || ends_line(c)) return record;
        if (c == options_.separator) {
            record.emplace_back();
            continue;
        }
        field += static_cast<char>(c);
        // The rest of an unquoted field, a quote in its middle included, is taken as it stands.
        while ((c = peek()) != kEnd && c != options_.separator && c != '\n' && c != '\r')
            field += static_cast<char>(get());
    }
}

CsvWriter::CsvWriter(std::ostream& out, char separator) : out_(out), separator_(separator) {}

std::string csv_field(std::string_view field, char separator) {
    const char special[] = {separator, '"', '\r', '\n', '\0'};
    // Length 4 leaves out the closing NUL, so a NUL byte in a field does not cause quoting.
    if (field.find_first_of(std::string_view(special, 4)) == std::string_view::npos) return std::string(field);
    std::string quoted = "\"";
    for (const char c : field) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

void CsvWriter::write_field(std::string_view field) {
    out_ << csv_field(field, separator_);
}

void CsvWriter::write_record(std::span<const std::string> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out_ << separator_;
        write_field(fields[i]);
    }
    out_ << '\n';
    check();
}

void CsvWriter::write_record(std::initializer_list<std::string_view> fields) {
    bool first = true;
    for (const std::string_view field : fields) {
        if (!first) out_ << separator_;
        first = false;
        write_field(field);
    }
    out_ << '\n';
    check();
}

void CsvWriter::flush() {
    out_.flush();
    check();
}

void CsvWriter::check() const {
    if (!out_) throw std::runtime_error(errno ? std::strerror(errno) : "the output stream failed");
}

} // namespace quill::core
