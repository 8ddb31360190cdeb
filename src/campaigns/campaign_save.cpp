/*
 * Turns the user's campaign form into stored rows. The whole input is first checked and converted
 * into a CheckedInput without touching the database, so bad input never opens a transaction. Then
 * one transaction creates or updates the campaign row, and after that writes the rotation,
 * audiences and attachments, which all need the campaign's id. Each database step is wrapped with
 * its own error sentence, and an exception at any step leaves before the commit.
 */
#include "campaigns/campaign_save.h"

#include <algorithm>
#include <span>
#include <utility>
#include <variant>

#include "campaigns/campaign_reader.h"
#include "campaigns/content_library.h"
#include "campaigns/lifecycle/recipients.h"
#include "campaigns/lifecycle/transitions.h"
#include "commands/errors.h"
#include "core/text.h"
#include "mail/base64.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::campaigns {

namespace {

using commands::UserError;
using storage::or_fail;

// One attachment ready to store. `data` holds raw bytes, which may include zero bytes, so its
// length must come from size() and never from a terminator.
struct DecodedAttachment {
    std::string filename;
    std::string content_type;
    std::string data;
};

// Everything the writes need, worked out before the database is opened.
struct CheckedInput {
    // Trimmed, unlike the subject, which is only checked for being blank and is stored as entered.
    std::string name;
    std::vector<std::int64_t> audiences; // ascending, without repeats
    std::vector<DecodedAttachment> attachments;
};

// Both slashes count on every platform, because the names are read as Windows paths.
bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The checks run in a fixed order and the first failure decides the sentence shown, so input with
// several problems reports one at a time.
void check_content(const records::SaveCampaignInput& input) {
    if (text::is_blank(input.name) || text::is_blank(input.subject))
        throw UserError("Campaign name and subject are required.");
    // The comparison is exact. The body choice below relies on it: once past this point, whatever
    // is not "html" is "plain".
    if (input.message_format != "html" && input.message_format != "plain")
        throw UserError("Choose either HTML or plain-text message format.");
    // Only the body of the chosen format must have content; the other one may be blank and is
    // still stored.
    const std::string& body = input.message_format == "html" ? input.html_body : input.text_body;
    if (text::is_blank(body)) throw UserError("Add a " + input.message_format + " message body.");
    // Checking the minimum against 0 and the maximum against the minimum keeps both non-negative.
    // A range of 0 to 0 is accepted, 30 to 10 is refused.
    if (input.delay_min_seconds < 0 || input.delay_max_seconds < input.delay_min_seconds)
        throw UserError("Enter a valid delay range.");
    if (auto problem =
            lifecycle::validate_recipient_filters(input.recipient_consent_filter, input.recipient_status_filter))
        throw UserError(*problem);
    // Disabled accounts and zero limits may be in the list as long as one entry is both enabled
    // and above 0. An empty list fails, since any_of answers false for it.
    const bool can_send = std::any_of(input.smtp_accounts.begin(), input.smtp_accounts.end(),
                                      [](const auto& entry) { return entry.enabled && entry.campaign_limit > 0; });
    if (!can_send) throw UserError("Select at least one SMTP account with a sending limit.");
}

// The list of ids wins over the single `list_id`, which counts only when that list is empty. For
// example {7, 3, 7} becomes {3, 7}.
std::vector<std::int64_t> audiences_of(const records::SaveCampaignInput& input) {
    std::vector<std::int64_t> ids = input.list_ids.empty() ? std::vector<std::int64_t>{input.list_id} : input.list_ids;
    std::sort(ids.begin(), ids.end());
    // std::unique removes only neighbouring repeats, so the sort has to come first.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // After sorting, the front is the smallest id, so this one test covers them all. A lone
    // `list_id` of 0 ends up here too.
    if (ids.empty() || ids.front() < 1) throw UserError("Select at least one contact list.");
    return ids;
}

// Keeps the input order and stops at the first bad file. The filename is cleaned first because the
// later sentences quote it.
std::vector<DecodedAttachment> decode_attachments(const records::SaveCampaignInput& input) {
    std::vector<DecodedAttachment> decoded;
    std::int64_t total = 0;
    for (const auto& attachment : input.attachments) {
        auto filename = clean_attachment_filename(attachment.filename);
        if (!filename) throw UserError("Every attachment must have a valid filename.");
        auto decoded_text = mail::decode_base64(text::trim_white_space(attachment.base64_data));
        if (!decoded_text.ok()) throw UserError("Unable to decode attachment " + *filename + ": " + decoded_text.error);
        std::string data = std::move(decoded_text.bytes);
        const auto size = static_cast<std::int64_t>(data.size());
        if (size > kMaxAttachmentBytes) throw UserError(*filename + " exceeds the 20 MB per-file attachment limit.");
        total += size;
        // Tested after each file, so later ones are not decoded once the total is passed: with
        // three files of 10 MB each passes its own limit, and the third brings the total to 30 MB
        // and is refused.
        if (total > kMaxAttachmentsBytes) throw UserError("Campaign attachments exceed the 25 MB total limit.");
        std::string content_type(text::trim_white_space(attachment.content_type));
        // A blank type falls back to the generic binary one, so the stored type is never empty.
        if (content_type.empty()) content_type = "application/octet-stream";
        decoded.push_back({std::move(*filename), std::move(content_type), std::move(data)});
    }
    return decoded;
}

// The cheap field checks come before the base64 decoding, so a form with a missing subject is
// refused without decoding any file.
CheckedInput check_input(const records::SaveCampaignInput& input) {
    check_content(input);
    CheckedInput checked;
    checked.audiences = audiences_of(input);
    checked.attachments = decode_attachments(input);
    checked.name = std::string(text::trim_white_space(input.name));
    return checked;
}

// A campaign with delivery rows, or one the scheduler or worker owns, keeps the content it was queued with.
void check_still_editable(storage::Connection& db, std::int64_t campaign_id) {
    const auto [status, deliveries] = or_fail("Unable to read the campaign status: ", [&] {
        // The left join keeps a campaign without deliveries in the result, and COUNT(d.id) skips
        // its null, giving 0. An unknown id forms no group and so yields no row.
        return storage::read_one_by_id(db,
                                       "SELECT c.status, COUNT(d.id) AS deliveries FROM campaigns c "
                                       "LEFT JOIN deliveries d ON d.campaign_id = c.id WHERE c.id = ?1 GROUP BY c.id",
                                       campaign_id, [](const storage::Row& row) {
                                           return std::pair(row.get<std::string>("status"),
                                                            row.get<std::int64_t>("deliveries"));
                                       });
    });
    // The status test covers a running or scheduled campaign even with no delivery rows; the count
    // covers the other statuses, such as a paused campaign that was already queued.
    if (status == "running" || status == "scheduled" || deliveries > 0)
        throw UserError("A queued campaign is an immutable snapshot. Duplicate it to change its content.");
}

// Binds the 15 values that the UPDATE and the INSERT share, in their common column order, starting
// at `first`: 2 fills ?2 to ?16, 1 fills ?1 to ?15. A column added or moved must change in the
// same place here and in both statements.
void bind_campaign_values(storage::Statement& statement, int first, const records::SaveCampaignInput& input,
                          const CheckedInput& checked, const SignatureAdditions& signature) {
    int index = first;
    auto next = [&](const auto& value) { statement.bind(index++, value); };
    next(checked.name);
    next(input.subject);
    next(input.message_format);
    next(input.html_body);
    next(input.text_body);
    // The campaign row itself holds only the lowest audience id; write_audiences stores the full
    // set.
    next(checked.audiences.front());
    next(input.delay_min_seconds);
    next(input.delay_max_seconds);
    next(input.verify_before_send);
    next(input.signature_id);
    // The signature's text is written into the campaign row beside its id.
    next(signature.html);
    next(signature.text);
    next(input.recipient_consent_filter);
    next(input.recipient_status_filter);
    next(input.unsubscribe_enabled);
}

// Rewrites the row and empties the rotation, which write_rotation then fills again. The caller
// must have run check_still_editable in the same transaction, as nothing here looks at the status.
void update_campaign(storage::Connection& db, std::int64_t campaign_id, const records::SaveCampaignInput& input,
                     const CheckedInput& checked, const SignatureAdditions& signature) {
    or_fail("Unable to update the campaign: ", [&] {
        auto update = db.prepare(
            "UPDATE campaigns SET name = ?2, subject = ?3, message_format = ?4, html_body = ?5, text_body = ?6, "
            "list_id = ?7, delay_min_seconds = ?8, delay_max_seconds = ?9, verify_before_send = ?10, "
            "signature_id = ?11, signature_html = ?12, signature_text = ?13, recipient_consent_filter = ?14, "
            "recipient_status_filter = ?15, unsubscribe_enabled = ?16, updated_at = CURRENT_TIMESTAMP WHERE id = ?1");
        update.bind(1, campaign_id);
        bind_campaign_values(update, 2, input, checked, signature);
        update.run();
        lifecycle::return_to_draft(db, campaign_id);
    });
    or_fail("Unable to update SMTP rotation: ", [&] {
        // Without this, accounts dropped from the form would stay in the rotation.
        db.prepare("DELETE FROM campaign_smtp_accounts WHERE campaign_id = ?1").bind(1, campaign_id).run();
    });
}

std::int64_t create_campaign(storage::Connection& db, const records::SaveCampaignInput& input,
                             const CheckedInput& checked, const SignatureAdditions& signature) {
    return or_fail("Unable to create the campaign: ", [&] {
        auto insert = db.prepare(
            "INSERT INTO campaigns (name, subject, message_format, html_body, text_body, list_id, delay_min_seconds, "
            "delay_max_seconds, verify_before_send, signature_id, signature_html, signature_text, "
            "recipient_consent_filter, recipient_status_filter, unsubscribe_enabled) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
        bind_campaign_values(insert, 1, input, checked, signature);
        insert.run();
        // Must be read before the rotation, audience and attachment inserts, since each successful
        // insert on this connection can replace the value.
        return db.last_insert_rowid();
    });
}

void write_rotation(storage::Connection& db, std::int64_t campaign_id, const records::SaveCampaignInput& input) {
    or_fail("Unable to save SMTP rotation: ", [&] {
        auto insert = db.prepare("INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled, "
                                 "campaign_limit) VALUES (?1, ?2, ?3, ?4)");
        for (const auto& entry : input.smtp_accounts) {
            // A limit below 1 is stored as 1, so a 0 from the form becomes 1.
            insert
                .bind_all(campaign_id, entry.smtp_account_id, entry.enabled,
                          std::max<std::int64_t>(entry.campaign_limit, 1))
                .run();
            // The statement is prepared once and reused; SQLite does not accept new bindings on a
            // statement that is still in progress.
            insert.reset();
        }
    });
}

// Replaces the whole set. For a new campaign the delete finds nothing, so both paths can share
// this function.
void write_audiences(storage::Connection& db, std::int64_t campaign_id, const std::vector<std::int64_t>& audiences) {
    or_fail("Unable to replace campaign audiences: ",
            [&] { db.prepare("DELETE FROM campaign_lists WHERE campaign_id = ?1").bind(1, campaign_id).run(); });
    // Selecting from email_lists makes a missing list insert no row instead of raising a database
    // error, which lets the loop name the list in its own sentence.
    auto insert = or_fail("Unable to save a campaign audience: ", [&] {
        return db.prepare(
            "INSERT INTO campaign_lists (campaign_id, list_id) SELECT ?1, id FROM email_lists WHERE id = ?2");
    });
    for (const std::int64_t list_id : audiences) {
        const std::int64_t inserted = or_fail("Unable to save a campaign audience: ", [&] {
            insert.bind_all(campaign_id, list_id).run();
            insert.reset();
            // Read before another statement writes on this connection: 1 when the list exists, 0
            // when it is gone.
            return db.changes();
        });
        if (inserted == 0) throw UserError("Contact list " + std::to_string(list_id) + " no longer exists.");
    }
}

// Only inserts, so saving an existing campaign adds these files to the attachment rows it already
// has.
void write_attachments(storage::Connection& db, std::int64_t campaign_id,
                       const std::vector<DecodedAttachment>& attachments) {
    or_fail("Unable to save campaign attachment: ", [&] {
        auto insert = db.prepare("INSERT INTO campaign_attachments (campaign_id, filename, content_type, size_bytes, "
                                 "data) VALUES (?1, ?2, ?3, ?4, ?5)");
        for (const auto& file : attachments) {
            // Viewed as bytes so that the content is bound as a blob, not as text. The span owns
            // nothing; `file.data` outlives the run below.
            const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(file.data.data()),
                                                      file.data.size());
            insert.bind_all(campaign_id, file.filename, file.content_type, static_cast<std::int64_t>(file.data.size()))
                .bind(5, bytes)
                .run();
            insert.reset();
        }
    });
}

} // namespace

std::optional<std::string> clean_attachment_filename(std::string_view name) {
    std::string_view path = text::trim_white_space(name);
    // Needed for a name such as "C:a.txt", where no separator follows the drive and the "C:" would
    // otherwise stay in the result.
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')))
        path.remove_prefix(2);
    // The last component that is not "." decides; ".." there names a folder, never a file.
    while (!path.empty()) {
        // The reversed search finds the last separator, and base() points just past it, or to the
        // start when there is none.
        const auto cut = std::find_if(path.rbegin(), path.rend(), is_separator).base();
        const std::string_view component(cut, path.end());
        path = std::string_view(path.begin(), cut);
        // Dropping the separators as well makes the path shorter on every round, so the loop ends.
        // "docs\a.txt\" first gives an empty component, then "a.txt".
        while (!path.empty() && is_separator(path.back()))
            path.remove_suffix(1);
        if (component.empty() || component == ".") continue;
        if (component == "..") return std::nullopt;
        const std::string_view cleaned = text::trim_white_space(component);
        // A component of nothing but spaces ends the search; the folder before it is not taken as
        // the name.
        if (cleaned.empty()) return std::nullopt;
        return std::string(cleaned);
    }
    return std::nullopt;
}

records::Campaign save_campaign(const core::AppState& state, const records::SaveCampaignInput& input) {
    const CheckedInput checked = check_input(input);
    auto db = storage::open_database(state.database_path);
    // Held in an optional so that it can be started inside the error wrapper and still live until
    // the commit at the end.
    std::optional<storage::Transaction> tx;
    or_fail("Unable to start saving the campaign: ", [&] { tx.emplace(db, storage::Transaction::Mode::deferred); });

    // Read inside the transaction, before the campaign row is written with its result.
    const SignatureAdditions signature = signature_additions(db, input.signature_id);
    std::int64_t campaign_id = 0;
    if (input.id) {
        campaign_id = *input.id;
        // Comes before any write, so a queued campaign is refused with its rows unchanged.
        check_still_editable(db, campaign_id);
        update_campaign(db, campaign_id, input, checked, signature);
    } else {
        campaign_id = create_campaign(db, input, checked, signature);
    }
    write_rotation(db, campaign_id, input);
    write_audiences(db, campaign_id, checked.audiences);
    write_attachments(db, campaign_id, checked.attachments);
    or_fail("Unable to commit the campaign: ", [&] { tx->commit(); });
    // Read back after the commit, so the caller gets the stored values, such as the trimmed name,
    // rather than an echo of the input.
    return read_campaign(db, campaign_id);
}

} // namespace quill::campaigns
