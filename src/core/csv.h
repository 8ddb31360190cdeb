// The program's CSV reader and writer. The files it reads and writes differ in their separator (comma, tab,
// vertical bar), in what ends a line and in whether a blank line is a record, so those are options; everything
// else is shared: a double quote encloses a field, a doubled double quote inside stands for one, and records may
// have any number of fields. Both sides stream: a file of any size needs about one record of memory.
//
//   core::CsvReader reader(content, {.separator = '|'});
//   while (auto record = reader.next()) { ... (*record)[0] ... }        // throws CsvError for a bad record
//
//   core::CsvWriter writer(out, ',');
//   writer.write_record({"name", "host"});                               // quotes a field only when needed
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iosfwd>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quill::core {

using CsvRecord = std::vector<std::string>;

struct CsvOptions {
    char separator = ',';
    // A carriage return alone ends a line, as a line feed or both together do. When false only LF and CRLF end a
    // line, and a lone CR is part of the field.
    bool lone_cr_ends_line = true;
    // An empty line between records is skipped; when false it is a record of one empty field.
    bool skip_blank_lines = true;
};

// A record the reader could not read; what() is the reader's own description, naming the line it began on. The
// reader goes on with the next record after it.
class CsvError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CsvReader {
  public:
    // Reads text held by the caller, which must outlive the reader.
    CsvReader(std::string_view text, CsvOptions options = {});
    // Reads a stream in chunks.
    CsvReader(std::istream& in, CsvOptions options = {});

    // The next record, or none at the end. Nothing is trimmed; a byte-order mark is kept as text.
    std::optional<CsvRecord> next();

    // The line the last record (or failed record) began on, counting from 1.
    std::size_t record_line() const { return record_line_; }

  private:
    int peek();
    int get();
    bool refill();
    // Consumes one line end if `c` (already taken) begins one; answers whether it did.
    bool ends_line(int c);
    void skip_rest_of_line();
    void skip_blank_lines();

    static constexpr int kEnd = -1;

    std::istream* in_ = nullptr;
    std::string chunk_;
    std::string_view buffer_;
    std::size_t pos_ = 0;
    int pushback_ = kEnd;
    CsvOptions options_;
    std::size_t line_ = 1;
    std::size_t record_line_ = 0;
};

class CsvWriter {
  public:
    CsvWriter(std::ostream& out, char separator = ',');

    // One record ended by a single LF. A field is enclosed in double quotes only when it holds the separator, a
    // double quote, a CR or a LF; a double quote inside is written twice. Throws std::runtime_error with the
    // system's description when the stream fails.
    void write_record(std::span<const std::string> fields);
    void write_record(std::initializer_list<std::string_view> fields);
    // Flushes the stream; throws like write_record.
    void flush();

  private:
    void write_field(std::string_view field);
    void check() const;

    std::ostream& out_;
    char separator_;
};

// One field as the writer writes it.
std::string csv_field(std::string_view field, char separator);

} // namespace quill::core
