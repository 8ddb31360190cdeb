// One received message as the local inbox keeps it, read from the raw bytes an IMAP server sent.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

namespace quill::inbox {

struct ParsedAttachment {
    std::string filename;     // never empty
    std::string content_type; // lower case, without parameters
    std::string content_id;   // without angle brackets
    bool is_inline = false;
    std::string data; // after transfer decoding
};

struct ParsedMessage {
    std::uint32_t uid = 0;
    std::string message_id;
    std::string in_reply_to;
    std::string reference_ids;
    std::string auto_submitted;
    std::string precedence;
    // The first Return-Path, List-Id, List-Unsubscribe and X-Auto-Response-Suppress, by which automated mail is
    // told apart.
    std::string return_path;
    std::string list_id;
    std::string list_unsubscribe;
    std::string auto_response_suppress;
    std::string sender_name;
    std::string sender_email;
    std::string to_line;
    std::string cc_line;
    std::string subject;
    std::string received_at; // RFC 3339, UTC, "+00:00"
    std::string snippet;
    std::string text_body;
    std::string html_body;
    std::vector<ParsedAttachment> attachments;
    bool is_read = false;
    bool is_starred = false;
    bool has_plain_text = false;
};

// The one failure of parsing; its text is the sentence "Unable to parse an incoming message: " + reason.
class ParseFailure : public std::exception {
  public:
    explicit ParseFailure(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

ParsedMessage parse_incoming_message(std::string_view raw, std::uint32_t uid, bool is_read, bool is_starred);

// What is kept of a message the parser refused, so that one bad message does not hold back its mailbox: the
// header fields that can be read line by line, no body or attachments, and `reason` as the snippet.
ParsedMessage placeholder_message(std::string_view raw, std::uint32_t uid, bool is_read, bool is_starred,
                                  const std::string& reason);

// The sender's display name and lower-cased address from a decoded From value.
struct Sender {
    std::string name;
    std::string email;
};
Sender split_sender(std::string_view from);

// A decoded Date value as an RFC 3339 UTC time stamp; the current time when it does not parse.
std::string received_at_from_date(std::string_view date);

} // namespace quill::inbox
