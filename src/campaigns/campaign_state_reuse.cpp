// A new draft made from any campaign: its content, audiences, rotation and files, none of its history.
#include <optional>

#include "campaigns/campaign_reader.h"
#include "campaigns/campaign_state.h"
#include "campaigns/lifecycle/campaign_events.h"
#include "commands/errors.h"
#include "storage/database.h"
#include "storage/row_helpers.h"

namespace quill::campaigns {

namespace {

using storage::or_fail;

// Copies the rows that `sql` selects from the source (?1) into the new campaign (?2).
void copy_rows(storage::Connection& db, std::string_view action, std::string_view sql, std::int64_t source,
               std::int64_t copy) {
    // A source without matching rows inserts nothing and is no error, so a campaign without
    // attachments copies as well. Each statement must keep ?1 as the source and ?2 as the new
    // campaign.
    or_fail(action, [&] { db.prepare(sql).bind_all(source, copy).run(); });
}

} // namespace

// Copies the campaign row first, because the child rows need its new id, then audiences, accounts
// and attachments, and last the event. All of it shares one transaction, so a half-copied draft is
// never committed.
records::Campaign reuse_campaign(const core::AppState& state, std::int64_t campaign_id) {
    auto db = storage::open_database(state.database_path);
    std::optional<storage::Transaction> tx;
    // Immediate mode takes the write lock before the first read, so no other connection can change
    // the source between the copy steps.
    or_fail("Unable to start reusing the campaign: ", [&] { tx.emplace(db, storage::Transaction::Mode::immediate); });
    // Repeat interval, footer switch, daily-limit override and every lifecycle time take the defaults of a new row.
    const std::int64_t inserted = or_fail("Unable to copy the campaign: ", [&] {
        // The two column lists must stay in the same order, as values are matched by position. The
        // name gains a suffix each time: \"News\" becomes \"News · Reuse\", and reusing that one
        // adds it again. The status is a literal, whatever state the source is in.
        db.prepare("INSERT INTO campaigns (name, subject, message_format, html_body, text_body, list_id, "
                   "delay_min_seconds, delay_max_seconds, verify_before_send, signature_id, signature_html, "
                   "signature_text, recipient_consent_filter, recipient_status_filter, status) "
                   "SELECT name || ' \u00b7 Reuse', subject, message_format, html_body, text_body, list_id, "
                   "delay_min_seconds, delay_max_seconds, verify_before_send, signature_id, signature_html, "
                   "signature_text, recipient_consent_filter, recipient_status_filter, 'draft' "
                   "FROM campaigns WHERE id = ?1")
            .bind(1, campaign_id)
            .run();
        // Taken straight after the insert, before another statement can change the count. It is 0
        // when the SELECT found no source.
        return db.changes();
    });
    if (inserted == 0) throw commands::UserError("The campaign no longer exists.");
    // Read only once a row is known to be inserted, since otherwise it could be the id of an
    // earlier insert, and before the child inserts below, which may set it anew.
    const std::int64_t copy = db.last_insert_rowid();
    copy_rows(db, "Unable to copy campaign audiences: ",
              "INSERT INTO campaign_lists (campaign_id, list_id) SELECT ?2, list_id FROM campaign_lists "
              "WHERE campaign_id = ?1",
              campaign_id, copy);
    // The campaign limit is copied whole. Capacity counts successful deliveries by campaign id, so
    // the source's sends don't use up the copy's limit.
    copy_rows(db, "Unable to copy SMTP rotation settings: ",
              "INSERT INTO campaign_smtp_accounts (campaign_id, smtp_account_id, enabled, campaign_limit) "
              "SELECT ?2, smtp_account_id, enabled, campaign_limit FROM campaign_smtp_accounts WHERE campaign_id = ?1",
              campaign_id, copy);
    // The file bytes are duplicated, so the copy doesn't depend on the source's attachment rows.
    copy_rows(db, "Unable to copy campaign attachments: ",
              "INSERT INTO campaign_attachments (campaign_id, filename, content_type, size_bytes, data) "
              "SELECT ?2, filename, content_type, size_bytes, data FROM campaign_attachments WHERE campaign_id = ?1 "
              "ORDER BY id",
              campaign_id, copy);
    // Logged on the new campaign, not on the source, and inside the transaction so that the draft
    // and its event are stored together.
    or_fail("Unable to record campaign reuse: ", [&] {
        lifecycle::record_campaign_event(db, copy, "reused", "Campaign draft created from a previous campaign.");
    });
    or_fail("Unable to commit the reused campaign: ", [&] { tx->commit(); });
    return read_campaign(db, copy);
}

} // namespace quill::campaigns
