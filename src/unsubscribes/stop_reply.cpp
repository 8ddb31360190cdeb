/*
 * Turns an incoming message whose whole reply is STOP into an unsubscribe. A row of tests runs
 * from headers and body text to database lookups, and the first that fails returns an outcome with
 * both flags false. The text that is tested is first cut down from the plain or the HTML body,
 * without quoted mail. A message that passes is tied to one delivery, by the Message-IDs it names
 * or else by sender and account, and only then are its writes made, together. Storage errors leave
 * as UserErrors whose text names the step that failed.
 */
#include "unsubscribes/stop_reply.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>

#include "campaigns/lifecycle/campaign_events.h"
#include "commands/errors.h"
#include "contacts/contact_status.h"
#include "contacts/follow_ups.h"
#include "core/text.h"
#include "mail/address_syntax.h"
#include "storage/savepoint.h"
#include "storage/sqlite.h"

namespace quill::unsubscribes {

using mail::AddressForm;

namespace {

std::string lower_ascii(std::string_view text) {
    return text::fold_ascii_lower(text);
}

std::string trimmed(std::string_view text) {
    return std::string(text::trim_white_space(text));
}

// The pieces of `text` between runs of Unicode white space.
std::vector<std::string> split_words(std::string_view text) {
    // The last element is the word being built. A new one is opened only when that one has text,
    // so leading and repeated white space makes no empty pieces, and one left empty at the end is
    // dropped: " a  b " gives "a" and "b", and empty text gives no words.
    std::vector<std::string> words(1);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        // Moves `at` past one whole character, so at - start is its length in bytes. Malformed
        // UTF-8 gives a negative c, which is kept out of the white space test; its bytes go into
        // the word unchanged.
        U8_NEXT(bytes, at, length, c);
        if (c >= 0 && u_isUWhiteSpace(c)) {
            if (!words.back().empty()) words.emplace_back();
        } else {
            words.back().append(text.data() + start, static_cast<std::size_t>(at - start));
        }
    }
    if (words.back().empty()) words.pop_back();
    return words;
}

void append_word(std::string& out, std::string_view word) {
    if (!out.empty()) out += ' ';
    out += word;
}

std::string join_words(std::string_view text) {
    std::string out;
    for (const std::string& word : split_words(text))
        append_word(out, word);
    return out;
}

bool is_automatic(const UnsubscribeReply& reply) {
    const std::string submitted = trimmed(reply.auto_submitted);
    // An absent header and an explicit "no" both go on to the Precedence test. Any other value,
    // such as "auto-replied", settles it.
    if (!submitted.empty() && lower_ascii(submitted) != "no") return true;
    const std::string precedence = lower_ascii(trimmed(reply.precedence));
    return precedence == "bulk" || precedence == "junk" || precedence == "list";
}

// A line where the quoted earlier message, a forwarded header or a signature begins.
bool ends_reply(std::string_view line) {
    // The line comes in trimmed, so an indented ">" is still seen and the signature separator "--
    // " arrives as "--". "On " counts only together with "wrote:" at the end of the same line, so
    // a sentence that merely begins with "On" is kept.
    const std::string lower = lower_ascii(line);
    return lower.starts_with(">") || lower.starts_with("-----original message-----") || lower.starts_with("from:") ||
           (lower.starts_with("on ") && lower.ends_with("wrote:")) || lower.starts_with("sent from my ") ||
           lower == "--";
}

std::string reply_text_from_plain(const std::string& body) {
    std::string unified;
    unified.reserve(body.size());
    // CRLF and a lone CR both become one LF, so the loop below has a single line ending to look
    // for.
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] == '\r') {
            unified += '\n';
            if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
        } else {
            unified += body[i];
        }
    }
    std::string out;
    std::size_t start = 0;
    // The bound is inclusive so that an empty last line is handled like the others. For "STOP",
    // end is 4 and start becomes 5, past the size, which ends the loop; an empty body takes one
    // pass and gives empty text.
    while (start <= unified.size()) {
        std::size_t end = unified.find('\n', start);
        if (end == std::string::npos) end = unified.size();
        const std::string line = trimmed(std::string_view(unified).substr(start, end - start));
        // Everything from the first such line down is dropped, including text typed below the
        // quote: "STOP", a blank line and "> earlier" give "STOP", while "> earlier" followed by
        // STOP gives nothing.
        if (ends_reply(line)) break;
        if (!line.empty()) append_word(out, line);
        start = end + 1;
    }
    return out;
}

// Where the quoted part of an HTML reply begins, in the markers that common mail programs write.
std::size_t quote_start(const std::string& html) {
    static const std::array<std::string_view, 7> markers = {"<blockquote",
                                                            "class=\"gmail_quote\"",
                                                            "class='gmail_quote'",
                                                            "id=\"divrplyfwdmsg\"",
                                                            "id='divrplyfwdmsg'",
                                                            "data-smartmail=\"gmail_signature\"",
                                                            "data-smartmail='gmail_signature'"};
    // The markers are written in lower case and so match only folded text. The offset is then
    // applied to the unfolded HTML, so folding has to keep the length.
    const std::string lower = lower_ascii(html);
    std::size_t first = std::string::npos;
    // npos is the largest size_t, so a marker that is not found never wins the minimum. With none
    // found the result stays npos, and the caller's substr keeps the whole text.
    for (std::string_view marker : markers)
        first = std::min(first, lower.find(marker));
    return first;
}

std::string replace_all(const std::string& text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    // The search resumes after each match in the source, so text put in is not searched again.
    // `from` must not be empty: the position would never advance.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
        out.append(text, start, at - start).append(to);
        start = at + from.size();
    }
    return out.append(text, start);
}

std::string reply_text_from_html(const std::string& html) {
    const std::string cut = html.substr(0, quote_start(html));
    std::string text;
    // Each tag becomes a space, so words that only a tag separates do not fuse: STOP, a line break
    // tag and "thanks" give "STOP thanks", which is no lone STOP. join_words later shrinks the
    // extra spaces.
    for (std::size_t i = 0; i < cut.size(); ++i) {
        if (cut[i] == '<') {
            const std::size_t close = cut.find('>', i);
            if (close == std::string::npos) break; // an unclosed tag, often one the cut went through
            text += ' ';
            i = close;
        } else if (cut[i] == '>') {
            text += ' ';
        } else {
            text += cut[i];
        }
    }
    // Entities are decoded only after the tags are gone; a "<" decoded earlier would be taken for
    // the start of a tag and swallow the text after it.
    for (auto [entity, character] :
         {std::pair{"&nbsp;", " "}, {"&#160;", " "}, {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}})
        text = replace_all(text, entity, character);
    return join_words(text);
}

// The lookups compare this form with lower(trim(email)) in SQL, so an address must pass through
// here before it is bound.
std::string normalised_sender(const std::string& sender) {
    return lower_ascii(trimmed(sender));
}

[[noreturn]] void fail(std::string_view prefix, const std::exception& cause) {
    throw commands::UserError(std::string(prefix) + cause.what());
}

bool monitoring_enabled(storage::Connection& connection) {
    try {
        auto query = connection.prepare("SELECT unsubscribe_monitoring_enabled FROM settings WHERE id = 1");
        // A missing settings row reads as monitoring switched off.
        return query.step() && query.column<std::int64_t>(0) != 0;
    } catch (const storage::SqliteError& e) {
        fail("Unable to read unsubscribe settings: ", e);
    }
}

// Keeps a message that is handed over again from being recorded twice. Only recorded replies leave
// an event, so one that was left alone is judged afresh each time.
bool handled_before(storage::Connection& connection, std::int64_t incoming_email_id) {
    try {
        auto query = connection.prepare("SELECT EXISTS(SELECT 1 FROM unsubscribe_events WHERE incoming_email_id = ?1)");
        query.bind(1, incoming_email_id);
        return query.step() && query.column<std::int64_t>(0) != 0;
    } catch (const storage::SqliteError& e) {
        fail("Unable to inspect unsubscribe events: ", e);
    }
}

std::optional<AttributedDelivery> read_delivery(storage::Statement& query) {
    if (!query.step()) return std::nullopt;
    // Filled by position: each query passed in must select the delivery, campaign and contact ids
    // in that order, or the ids are silently mixed up.
    return AttributedDelivery{query.column<std::int64_t>(0), query.column<std::int64_t>(1),
                              query.column<std::int64_t>(2)};
}

// Stored Message-IDs are compared without their brackets, as the candidates are, whatever form the sending side
// kept them in.
std::optional<AttributedDelivery> find_delivery_by_message_id(storage::Connection& connection,
                                                              const std::vector<std::string>& candidates,
                                                              const std::string& sender) {
    try {
        auto query = connection.prepare(
            "SELECT d.id, d.campaign_id, d.contact_id FROM deliveries d JOIN contacts c ON c.id = d.contact_id "
            "WHERE lower(trim(d.outbound_message_id, ' <>')) = ?1 AND lower(trim(c.email)) = ?2 "
            "ORDER BY d.id DESC LIMIT 1");
        // Candidates are tried in order and the first match wins, so an id from In-Reply-To beats
        // one from References. The contact's address must match as well; knowing a Message-ID is
        // not enough to unsubscribe somebody else.
        for (const std::string& candidate : candidates) {
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            query.reset();
            query.bind_all(candidate, sender);
            if (auto found = read_delivery(query)) return found;
        }
        return std::nullopt;
    } catch (const storage::SqliteError& e) {
        fail("Unable to match the unsubscribe reply: ", e);
    }
}

void record_unsubscribe(storage::Connection& connection, const UnsubscribeReply& reply,
                        const AttributedDelivery& delivery, const std::string& sender, std::string_view attribution,
                        UnsubscribeReplyOutcome& outcome) {
    // Names the write in progress for the catch below, so it has to be set before each write. The
    // first text also covers a failure to open the savepoint.
    std::string_view step = "Unable to record the unsubscribe event: ";
    try {
        // One message's writes are undone alone when one fails, leaving the caller's transaction usable.
        storage::Savepoint savepoint(connection, "stop_reply");
        connection
            .prepare("INSERT INTO unsubscribe_events (incoming_email_id, contact_id, campaign_id, delivery_id, "
                     "smtp_account_id, sender_email, incoming_message_id, matched_keyword, attribution) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'STOP', ?8)")
            .bind_all(reply.incoming_email_id, delivery.contact_id, delivery.campaign_id, delivery.delivery_id,
                      reply.smtp_account_id, sender, reply.message_id, attribution)
            .run();

        step = "Unable to update the unsubscribing contact: ";
        // Set before the savepoint is released, but a later failure throws out of
        // process_unsubscribe_reply, so its caller never gets this flag for writes that were
        // undone.
        outcome.contacts_changed = contacts::unsubscribe_address(connection, sender) > 0;

        step = "Unable to stop queued delivery to this contact: ";
        contacts::suppress_pending_deliveries_for_address(connection, sender,
                                                          contacts::DeliveryStopCause::unsubscribed);

        step = "Unable to update the campaign unsubscribe report: ";
        const std::string detail = sender + " unsubscribed by replying STOP.";
        lifecycle::record_campaign_event(
            connection, {delivery.campaign_id, "unsubscribed", detail, delivery.delivery_id, std::nullopt});
        // Has to stay after the last write: an exception before it skips the release, and the
        // writes are undone.
        savepoint.release();
    } catch (const storage::SqliteError& e) {
        fail(step, e);
    }
}

} // namespace

std::string reply_text_of(const UnsubscribeReply& reply) {
    // The flag decides, not the content: a text body that is present but empty is not replaced by
    // the HTML one.
    return reply.has_text_body ? reply_text_from_plain(reply.text_body) : reply_text_from_html(reply.html_body);
}

bool is_standalone_stop(std::string_view reply_text) {
    std::string text = trimmed(reply_text);
    // Only closing punctuation is forgiven, and the second trim removes a space before it:
    // "Stop!!" and "STOP ." pass, "please stop" does not.
    while (!text.empty() && (text.back() == '.' || text.back() == ',' || text.back() == '!'))
        text.pop_back();
    return lower_ascii(trimmed(text)) == "stop";
}

std::vector<std::string> collect_referenced_message_ids(std::string_view in_reply_to, std::string_view reference_ids) {
    static constexpr std::string_view kStripped = "\"'(),;<>[]";
    std::vector<std::string> ids;
    for (std::string_view header : {in_reply_to, reference_ids}) {
        for (const std::string& word : split_words(header)) {
            std::string_view piece = text::trim_white_space(word);
            while (!piece.empty() && kStripped.find(piece.front()) != std::string_view::npos)
                piece.remove_prefix(1);
            while (!piece.empty() && kStripped.find(piece.back()) != std::string_view::npos)
                piece.remove_suffix(1);
            const std::string id = lower_ascii(text::trim_white_space(piece));
            // Drops words that are no Message-ID, and pieces that stripping left empty.
            if (id.find('@') == std::string::npos) continue;
            // Replies often repeat the In-Reply-To id in References; the first position is kept,
            // which preserves the order of trial.
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    return ids;
}

std::optional<AttributedDelivery> find_recent_delivery_for_sender(storage::Connection& connection,
                                                                  const std::string& normalised_sender,
                                                                  std::int64_t smtp_account_id) {
    try {
        // The cut-off from datetime() is UTC text, so the comparison relies on sent_at being
        // stored in the same form. Equal times are settled by the higher id.
        auto query = connection.prepare(
            "SELECT d.id, d.campaign_id, d.contact_id FROM deliveries d JOIN contacts c ON c.id = d.contact_id "
            "WHERE lower(trim(c.email)) = ?1 AND d.smtp_account_id = ?2 AND d.status = 'successful' "
            "AND d.sent_at >= datetime('now', '-180 days') ORDER BY d.sent_at DESC, d.id DESC LIMIT 1");
        query.bind_all(normalised_sender, smtp_account_id);
        return read_delivery(query);
    } catch (const storage::SqliteError& e) {
        fail("Unable to attribute the unsubscribe reply: ", e);
    }
}

bool campaign_unsubscribe_enabled(storage::Connection& connection, std::int64_t campaign_id) {
    constexpr std::string_view prefix = "Unable to read campaign unsubscribe settings: ";
    try {
        auto query = connection.prepare("SELECT unsubscribe_enabled FROM campaigns WHERE id = ?1");
        query.bind(1, campaign_id);
        // A campaign that is gone is an error for the caller to report, unlike a disabled one,
        // which returns false and leaves the reply alone.
        if (!query.step()) throw commands::UserError(std::string(prefix) + "the campaign no longer exists.");
        return query.column<std::int64_t>(0) != 0;
    } catch (const storage::SqliteError& e) {
        fail(prefix, e);
    }
}

UnsubscribeReplyOutcome process_unsubscribe_reply(storage::Connection& connection, const UnsubscribeReply& reply) {
    // The text checks come first, so that ordinary mail costs no query.
    if (is_automatic(reply) || !is_standalone_stop(reply_text_of(reply))) return {};
    if (!mail::is_valid_email_address(trimmed(reply.sender_email), AddressForm::address_only)) return {};
    if (!monitoring_enabled(connection) || handled_before(connection, reply.incoming_email_id)) return {};

    const std::string sender = normalised_sender(reply.sender_email);
    std::string_view attribution = "message_id";
    // A Message-ID names the very delivery answered, so it goes first; the sender's latest
    // delivery is only an inference. The event stores which of the two was used.
    auto delivery = find_delivery_by_message_id(
        connection, collect_referenced_message_ids(reply.in_reply_to, reply.reference_ids), sender);
    if (!delivery) {
        attribution = "sender_fallback";
        delivery = find_recent_delivery_for_sender(connection, sender, reply.smtp_account_id);
    }
    // The setting of the matched campaign is final: if it is off, no other delivery is tried and
    // nothing is written.
    if (!delivery || !campaign_unsubscribe_enabled(connection, delivery->campaign_id)) return {};

    UnsubscribeReplyOutcome outcome;
    record_unsubscribe(connection, reply, *delivery, sender, attribution, outcome);
    // Reached only when all the writes succeeded, since record_unsubscribe throws otherwise.
    outcome.recorded = true;
    return outcome;
}

} // namespace quill::unsubscribes
