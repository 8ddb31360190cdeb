/*
 * Holds the SQL text and column lists that create the mail database and bring an older file up to
 * the same shape; nothing here runs by itself. kCreationScript makes whatever table is absent, the
 * AddColumn lists name columns an existing table may lack, and the rebuild scripts copy a table
 * whose key or constraints ALTER TABLE cannot change. Order matters: tables first, then added
 * columns, then rebuilds that select those columns, and last the scripts whose indexes or updates
 * need them. Macros share column lists and default texts, so the creation script and the upgrades
 * cannot drift apart where they use them.
 */
#include "storage/schema.h"

namespace quill::storage::schema {

// A message is keyed by its mailbox's UIDVALIDITY too: after the server renumbers a mailbox, a UID names another
// message, and the row of the old one must not be overwritten with it.
#define QUILL_INCOMING_EMAILS_COLUMNS                                                                                  \
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"                                                                      \
    "    smtp_account_id INTEGER NOT NULL REFERENCES smtp_accounts(id) ON DELETE CASCADE,\n"                           \
    "    mailbox TEXT NOT NULL DEFAULT 'INBOX',\n"                                                                     \
    "    uid INTEGER NOT NULL,\n"                                                                                      \
    "    message_id TEXT NOT NULL DEFAULT '',\n"                                                                       \
    "    in_reply_to TEXT NOT NULL DEFAULT '',\n"                                                                      \
    "    reference_ids TEXT NOT NULL DEFAULT '',\n"                                                                    \
    "    auto_submitted TEXT NOT NULL DEFAULT '',\n"                                                                   \
    "    precedence TEXT NOT NULL DEFAULT '',\n"                                                                       \
    "    return_path TEXT NOT NULL DEFAULT '',\n"                                                                      \
    "    list_id TEXT NOT NULL DEFAULT '',\n"                                                                          \
    "    list_unsubscribe TEXT NOT NULL DEFAULT '',\n"                                                                 \
    "    auto_response_suppress TEXT NOT NULL DEFAULT '',\n"                                                           \
    "    sender_name TEXT NOT NULL DEFAULT '',\n"                                                                      \
    "    sender_email TEXT NOT NULL DEFAULT '',\n"                                                                     \
    "    to_line TEXT NOT NULL DEFAULT '',\n"                                                                          \
    "    cc_line TEXT NOT NULL DEFAULT '',\n"                                                                          \
    "    subject TEXT NOT NULL DEFAULT '',\n"                                                                          \
    "    received_at TEXT NOT NULL,\n"                                                                                 \
    "    snippet TEXT NOT NULL DEFAULT '',\n"                                                                          \
    "    text_body TEXT NOT NULL DEFAULT '',\n"                                                                        \
    "    html_body TEXT NOT NULL DEFAULT '',\n"                                                                        \
    "    attachments_json TEXT NOT NULL DEFAULT '[]',\n"                                                               \
    "    is_read INTEGER NOT NULL DEFAULT 0,\n"                                                                        \
    "    is_starred INTEGER NOT NULL DEFAULT 0,\n"                                                                     \
    "    local_folder TEXT NOT NULL DEFAULT 'inbox',\n"                                                                \
    "    is_important INTEGER NOT NULL DEFAULT 0,\n"                                                                   \
    "    is_pinned INTEGER NOT NULL DEFAULT 0,\n"                                                                      \
    "    read_override INTEGER,\n"                                                                                     \
    "    starred_override INTEGER,\n"                                                                                  \
    "    cached_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"                                                         \
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"                                                        \
    "    uid_validity INTEGER NOT NULL DEFAULT 0,\n"                                                                   \
    "    unsubscribe_checked INTEGER NOT NULL DEFAULT 0,\n"                                                            \
    "    UNIQUE (smtp_account_id, mailbox, uid_validity, uid)\n"

// The 32 columns a rebuild carries over, used both as the INSERT list and as the SELECT list so
// that each value lands in its own column. Two of the table's 34 columns are left out,
// uid_validity and unsubscribe_checked, so every copied row takes their default of 0. The old
// table must already have all 32, including local_folder and read_override from kInboxColumns, or
// the SELECT fails on an unknown column. A new column in the table macro belongs here too if its
// old values are to survive a rebuild.
#define QUILL_INCOMING_EMAILS_COPIED                                                                                   \
    "id, smtp_account_id, mailbox, uid, message_id, in_reply_to, reference_ids, auto_submitted, precedence, "          \
    "return_path, list_id, list_unsubscribe, auto_response_suppress, "                                                 \
    "sender_name, sender_email, to_line, cc_line, subject, received_at, snippet, text_body, html_body, "               \
    "attachments_json, is_read, is_starred, local_folder, is_important, is_pinned, read_override, starred_override, "  \
    "cached_at, updated_at"

// Shared by the creation script and the rebuilds, so a rebuilt table is the table a new file gets.
#define QUILL_CONTACTS_COLUMNS                                                                                         \
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"                                                                      \
    "    email TEXT NOT NULL DEFAULT '' COLLATE NOCASE,\n"                                                             \
    "    first_name TEXT NOT NULL DEFAULT '',\n"                                                                       \
    "    last_name TEXT NOT NULL DEFAULT '',\n"                                                                        \
    "    display_name TEXT NOT NULL DEFAULT '',\n"                                                                     \
    "    display_name_custom INTEGER NOT NULL DEFAULT 0,\n"                                                            \
    "    phone TEXT NOT NULL DEFAULT '',\n"                                                                            \
    "    address TEXT NOT NULL DEFAULT '',\n"                                                                          \
    "    postcode TEXT NOT NULL DEFAULT '',\n"                                                                         \
    "    country TEXT NOT NULL DEFAULT '',\n"                                                                          \
    "    country_code TEXT NOT NULL DEFAULT '',\n"                                                                     \
    "    company TEXT NOT NULL DEFAULT '',\n"                                                                          \
    "    job_title TEXT NOT NULL DEFAULT '',\n"                                                                        \
    "    birthday TEXT NOT NULL DEFAULT '',\n"                                                                         \
    "    language TEXT NOT NULL DEFAULT '',\n"                                                                         \
    "    language_code TEXT NOT NULL DEFAULT '',\n"                                                                    \
    "    currency TEXT NOT NULL DEFAULT '',\n"                                                                         \
    "    tax_number TEXT NOT NULL DEFAULT '',\n"                                                                       \
    "    lead_source TEXT NOT NULL DEFAULT '',\n"                                                                      \
    "    consent TEXT NOT NULL DEFAULT 'unknown',\n"                                                                   \
    "    notes TEXT NOT NULL DEFAULT '',\n"                                                                            \
    "    product TEXT NOT NULL DEFAULT '',\n"                                                                          \
    "    purpose TEXT NOT NULL DEFAULT '',\n"                                                                          \
    "    custom_fields TEXT NOT NULL DEFAULT '{}',\n"                                                                  \
    "    verification_status TEXT NOT NULL DEFAULT 'unknown',\n"                                                       \
    "    verification_detail TEXT NOT NULL DEFAULT '',\n"                                                              \
    "    consent_source TEXT NOT NULL,\n"                                                                              \
    "    consent_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"                                                        \
    "    status TEXT NOT NULL DEFAULT 'subscribed',\n"                                                                 \
    "    archived_at TEXT,\n"                                                                                          \
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"                                                        \
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"

// All 32 columns of QUILL_CONTACTS_COLUMNS, used for both sides of the copy in kContactsRebuild. A
// column added to the table but forgotten here would not stop the rebuild if it has a default:
// each contact would quietly lose its value and get the default. Forgetting consent_source, which
// is NOT NULL without a default, would fail the INSERT as soon as there is one contact. Of these
// names, 17 may be absent from an older file and come from kContactColumns, so that list has to be
// applied before the copy.
#define QUILL_CONTACTS_COLUMN_NAMES                                                                                    \
    "id, email, first_name, last_name, display_name, display_name_custom, phone, address, postcode, country, "         \
    "country_code, company, job_title, birthday, language, language_code, currency, tax_number, lead_source, "         \
    "consent, notes, product, purpose, custom_fields, verification_status, verification_detail, consent_source, "      \
    "consent_at, status, archived_at, created_at, updated_at"

// One definition serves the creation script and kUsageEventsRebuild. SQLite cannot alter a CHECK
// in place, and IF NOT EXISTS leaves an existing table exactly as it is, so adding a usage type
// here reaches new files only; an existing file keeps its old CHECK until the rebuild has run. In
// the rebuild the old table has already been renamed away, so the same statement really creates
// the table there. An insert with a type other than the three listed fails, and deleting an
// account deletes its usage rows through the cascade while foreign keys are on.
#define QUILL_USAGE_EVENTS_TABLE                                                                                       \
    "CREATE TABLE IF NOT EXISTS smtp_usage_events (\n"                                                                 \
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"                                                                      \
    "    smtp_account_id INTEGER NOT NULL REFERENCES smtp_accounts(id) ON DELETE CASCADE,\n"                           \
    "    usage_type TEXT NOT NULL CHECK (usage_type IN ('test', 'verification', 'individual')),\n"                     \
    "    recipient TEXT NOT NULL DEFAULT '',\n"                                                                        \
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"                                                         \
    ");\n"

// The footer texts are pasted by literal concatenation into single-quoted SQL and, in
// kCreationScript, also into a JSON string inside that SQL. An apostrophe would therefore end the
// SQL literal, and a double quote or backslash would break the JSON; a text that needs one must be
// escaped for both uses. They are only column defaults: editing one changes files created or
// columns added afterwards, while an existing file keeps the text it already has.
#define QUILL_FOOTER_EN "Reply STOP to stop receiving these emails."
// Goes to two places in a new file: the column unsubscribe_footer_ms and the key "ms" of
// unsubscribe_footers_json. Keeping the text in one macro makes both start out equal, but nothing
// in the schema keeps them equal after a later UPDATE of one of them.
#define QUILL_FOOTER_MS "Balas STOP untuk berhenti menerima e-mel ini."
// SQLite takes SQL text as UTF-8, so this source must be saved and compiled with a UTF-8 execution
// character set, or the stored default would be garbled. The JSON key for this text is "zh-CN"
// while the column ends in zh_cn, because a hyphen is not allowed in an unquoted SQL name. The
// off-hours replies further down use the key "zh" instead, so a language code cannot be used
// unchanged for both look-ups.
#define QUILL_FOOTER_ZH_CN "回复 STOP 以停止接收这些电子邮件。"

// Can be run again on an existing file: CREATE uses IF NOT EXISTS, and the two INSERTs use OR
// IGNORE. The settings table holds one row, since CHECK allows only id 1. An existing table gains
// no columns from this script, so an index here may name only columns that an older table has as
// well; one on an added column, such as scheduled_at, belongs in a later script. The
// campaign_lists INSERT gives every campaign its own list_id as a pair: campaign 4 with list 2
// yields (4, 2), and the primary key makes a repeat a no-op.
const std::string_view kCreationScript =
    "CREATE TABLE IF NOT EXISTS settings (\n"
    "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "    default_smtp_limit INTEGER NOT NULL DEFAULT 500,\n"
    "    verify_before_import INTEGER NOT NULL DEFAULT 1,\n"
    "    verify_before_send INTEGER NOT NULL DEFAULT 1,\n"
    "    delay_min_seconds INTEGER NOT NULL DEFAULT 30,\n"
    "    delay_max_seconds INTEGER NOT NULL DEFAULT 90,\n"
    "    max_retry_attempts INTEGER NOT NULL DEFAULT 3,\n"
    "    unsubscribe_monitoring_enabled INTEGER NOT NULL DEFAULT 0,\n"
    "    unsubscribe_footer_en TEXT NOT NULL DEFAULT '" QUILL_FOOTER_EN "',\n"
    "    unsubscribe_footer_ms TEXT NOT NULL DEFAULT '" QUILL_FOOTER_MS "',\n"
    "    unsubscribe_footer_zh_cn TEXT NOT NULL DEFAULT '" QUILL_FOOTER_ZH_CN "',\n"
    "    unsubscribe_footers_json TEXT NOT NULL DEFAULT "
    "'{\"en\":\"" QUILL_FOOTER_EN "\",\"ms\":\"" QUILL_FOOTER_MS "\",\"zh-CN\":\"" QUILL_FOOTER_ZH_CN "\"}',\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"
    "INSERT OR IGNORE INTO settings (id) VALUES (1);\n"

    "CREATE TABLE IF NOT EXISTS smtp_accounts (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL,\n"
    "    provider TEXT NOT NULL DEFAULT 'custom',\n"
    "    host TEXT NOT NULL,\n"
    "    port INTEGER NOT NULL,\n"
    "    security TEXT NOT NULL,\n"
    "    username TEXT NOT NULL,\n"
    "    from_email TEXT NOT NULL,\n"
    "    reply_to_email TEXT NOT NULL DEFAULT '',\n"
    "    from_name TEXT NOT NULL DEFAULT '',\n"
    "    default_limit INTEGER NOT NULL DEFAULT 500,\n"
    "    is_active INTEGER NOT NULL DEFAULT 1,\n"
    "    is_verified INTEGER NOT NULL DEFAULT 0,\n"
    "    verification_recipient TEXT NOT NULL,\n"
    "    verification_code_hash TEXT,\n"
    "    verification_expires_at TEXT,\n"
    "    last_tested_at TEXT,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS imap_accounts (\n"
    "    smtp_account_id INTEGER PRIMARY KEY REFERENCES smtp_accounts(id) ON DELETE CASCADE,\n"
    "    host TEXT NOT NULL,\n"
    "    port INTEGER NOT NULL DEFAULT 993,\n"
    "    security TEXT NOT NULL DEFAULT 'tls' CHECK (security IN ('tls', 'ssl', 'starttls')),\n"
    "    username TEXT NOT NULL,\n"
    "    mailbox TEXT NOT NULL DEFAULT 'INBOX',\n"
    "    use_smtp_password INTEGER NOT NULL DEFAULT 1,\n"
    "    enabled INTEGER NOT NULL DEFAULT 1,\n"
    "    sort_order INTEGER NOT NULL DEFAULT 0,\n"
    "    last_synced_at TEXT,\n"
    "    last_error TEXT,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS incoming_emails (\n" QUILL_INCOMING_EMAILS_COLUMNS ");\n"

    "CREATE TABLE IF NOT EXISTS incoming_attachments (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    incoming_email_id INTEGER NOT NULL REFERENCES incoming_emails(id) ON DELETE CASCADE,\n"
    "    part_index INTEGER NOT NULL,\n"
    "    filename TEXT NOT NULL,\n"
    "    content_type TEXT NOT NULL,\n"
    "    size_bytes INTEGER NOT NULL,\n"
    "    content_id TEXT NOT NULL DEFAULT '',\n"
    "    is_inline INTEGER NOT NULL DEFAULT 0,\n"
    "    data BLOB NOT NULL,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    UNIQUE (incoming_email_id, part_index)\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS blocked_inbox_senders (\n"
    "    email TEXT PRIMARY KEY COLLATE NOCASE,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS auto_reply_agents (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL,\n"
    "    description TEXT NOT NULL DEFAULT '',\n"
    "    prompt TEXT NOT NULL,\n"
    "    allowed_topics TEXT NOT NULL DEFAULT '',\n"
    "    blocked_topics TEXT NOT NULL DEFAULT '',\n"
    "    default_language TEXT NOT NULL DEFAULT 'en',\n"
    "    context_messages INTEGER NOT NULL DEFAULT 8,\n"
    "    enabled INTEGER NOT NULL DEFAULT 1,\n"
    "    source_folder TEXT NOT NULL DEFAULT '',\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS auto_reply_resources (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    owner_type TEXT NOT NULL CHECK (owner_type IN ('agent', 'rule')),\n"
    "    owner_id INTEGER NOT NULL,\n"
    "    kind TEXT NOT NULL CHECK (kind IN ('knowledge', 'attachment')),\n"
    "    display_name TEXT NOT NULL,\n"
    "    stored_path TEXT NOT NULL,\n"
    "    size_bytes INTEGER NOT NULL DEFAULT 0,\n"
    "    enabled INTEGER NOT NULL DEFAULT 1,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS auto_reply_rules (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL,\n"
    "    priority INTEGER NOT NULL DEFAULT 100,\n"
    "    match_mode TEXT NOT NULL DEFAULT 'all' CHECK (match_mode IN ('all', 'any')),\n"
    "    conditions_json TEXT NOT NULL DEFAULT '[]',\n"
    "    translations_json TEXT NOT NULL DEFAULT '{}',\n"
    "    default_language TEXT NOT NULL DEFAULT 'en',\n"
    "    note_template TEXT NOT NULL DEFAULT '',\n"
    "    attachment_resource_ids_json TEXT NOT NULL DEFAULT '[]',\n"
    "    enabled INTEGER NOT NULL DEFAULT 1,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS auto_reply_account_settings (\n"
    "    smtp_account_id INTEGER PRIMARY KEY REFERENCES smtp_accounts(id) ON DELETE CASCADE,\n"
    "    mode TEXT NOT NULL DEFAULT 'off' CHECK (mode IN ('off', 'ai', 'rule')),\n"
    "    enabled INTEGER NOT NULL DEFAULT 0,\n"
    "    activated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS auto_reply_account_agents (\n"
    "    smtp_account_id INTEGER NOT NULL REFERENCES smtp_accounts(id) ON DELETE CASCADE,\n"
    "    agent_id INTEGER NOT NULL REFERENCES auto_reply_agents(id) ON DELETE CASCADE,\n"
    "    priority INTEGER NOT NULL DEFAULT 100,\n"
    "    PRIMARY KEY (smtp_account_id, agent_id)\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS auto_reply_account_rules (\n"
    "    smtp_account_id INTEGER NOT NULL REFERENCES smtp_accounts(id) ON DELETE CASCADE,\n"
    "    rule_id INTEGER NOT NULL REFERENCES auto_reply_rules(id) ON DELETE CASCADE,\n"
    "    priority INTEGER NOT NULL DEFAULT 100,\n"
    "    PRIMARY KEY (smtp_account_id, rule_id)\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS auto_reply_history (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    incoming_email_id INTEGER NOT NULL UNIQUE REFERENCES incoming_emails(id) ON DELETE CASCADE,\n"
    "    smtp_account_id INTEGER NOT NULL REFERENCES smtp_accounts(id) ON DELETE CASCADE,\n"
    "    mode TEXT NOT NULL,\n"
    "    agent_id INTEGER,\n"
    "    rule_id INTEGER,\n"
    "    sender_email TEXT NOT NULL,\n"
    "    subject TEXT NOT NULL DEFAULT '',\n"
    "    action TEXT NOT NULL,\n"
    "    status TEXT NOT NULL,\n"
    "    reply_subject TEXT NOT NULL DEFAULT '',\n"
    "    reply_body TEXT NOT NULL DEFAULT '',\n"
    "    detail TEXT NOT NULL DEFAULT '',\n"
    "    attachment_names_json TEXT NOT NULL DEFAULT '[]',\n"
    "    attempt_count INTEGER NOT NULL DEFAULT 0,\n"
    "    next_attempt_at TEXT,\n"
    "    processing_started_at TEXT,\n"
    "    error_kind TEXT NOT NULL DEFAULT '',\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    sent_at TEXT\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS email_lists (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
    "    purpose TEXT NOT NULL DEFAULT '',\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS contacts (\n" QUILL_CONTACTS_COLUMNS ");\n"

    "CREATE TABLE IF NOT EXISTS list_contacts (\n"
    "    list_id INTEGER NOT NULL REFERENCES email_lists(id) ON DELETE CASCADE,\n"
    "    contact_id INTEGER NOT NULL REFERENCES contacts(id) ON DELETE CASCADE,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    PRIMARY KEY (list_id, contact_id)\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS contact_custom_fields (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    label TEXT NOT NULL,\n"
    "    field_key TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
    "    field_type TEXT NOT NULL CHECK (field_type IN ('text', 'number', 'boolean', 'date', 'single_select', "
    "'multi_select')),\n"
    "    options_json TEXT NOT NULL DEFAULT '[]',\n"
    "    archived_at TEXT,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS suppressions (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    email TEXT NOT NULL COLLATE NOCASE,\n"
    "    scope TEXT NOT NULL CHECK (scope IN ('global', 'list')),\n"
    "    list_id INTEGER REFERENCES email_lists(id) ON DELETE CASCADE,\n"
    "    reason TEXT NOT NULL,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    UNIQUE (email, scope, list_id)\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS sender_domains (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    domain TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
    "    verification_token TEXT NOT NULL,\n"
    "    status TEXT NOT NULL DEFAULT 'pending',\n"
    "    checked_at TEXT,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS campaigns (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL,\n"
    "    subject TEXT NOT NULL,\n"
    "    message_format TEXT NOT NULL DEFAULT 'html',\n"
    "    html_body TEXT NOT NULL DEFAULT '',\n"
    "    text_body TEXT NOT NULL DEFAULT '',\n"
    "    list_id INTEGER NOT NULL REFERENCES email_lists(id),\n"
    "    status TEXT NOT NULL DEFAULT 'draft',\n"
    "    delay_min_seconds INTEGER NOT NULL DEFAULT 30,\n"
    "    delay_max_seconds INTEGER NOT NULL DEFAULT 90,\n"
    "    verify_before_send INTEGER NOT NULL DEFAULT 1,\n"
    "    recipient_consent_filter TEXT NOT NULL DEFAULT 'all' CHECK (recipient_consent_filter IN ('all', 'opt_in', "
    "'opt_out')),\n"
    "    recipient_status_filter TEXT NOT NULL DEFAULT 'subscribed' CHECK (recipient_status_filter IN ('all', "
    "'subscribed', 'unsubscribed')),\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    started_at TEXT,\n"
    "    completed_at TEXT\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS campaign_smtp_accounts (\n"
    "    campaign_id INTEGER NOT NULL REFERENCES campaigns(id) ON DELETE CASCADE,\n"
    "    smtp_account_id INTEGER NOT NULL REFERENCES smtp_accounts(id),\n"
    "    enabled INTEGER NOT NULL DEFAULT 1,\n"
    "    campaign_limit INTEGER NOT NULL DEFAULT 500,\n"
    "    PRIMARY KEY (campaign_id, smtp_account_id)\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS campaign_lists (\n"
    "    campaign_id INTEGER NOT NULL REFERENCES campaigns(id) ON DELETE CASCADE,\n"
    "    list_id INTEGER NOT NULL REFERENCES email_lists(id),\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    PRIMARY KEY (campaign_id, list_id)\n"
    ");\n"

    "INSERT OR IGNORE INTO campaign_lists (campaign_id, list_id) SELECT id, list_id FROM campaigns;\n"

    "CREATE TABLE IF NOT EXISTS deliveries (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    campaign_id INTEGER NOT NULL REFERENCES campaigns(id) ON DELETE CASCADE,\n"
    "    contact_id INTEGER NOT NULL REFERENCES contacts(id),\n"
    "    smtp_account_id INTEGER REFERENCES smtp_accounts(id),\n"
    "    status TEXT NOT NULL DEFAULT 'pending',\n"
    "    attempt_count INTEGER NOT NULL DEFAULT 0,\n"
    "    provider_response TEXT NOT NULL DEFAULT '',\n"
    "    error_category TEXT NOT NULL DEFAULT '',\n"
    "    queued_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    sent_at TEXT,\n"
    "    outbound_message_id TEXT NOT NULL DEFAULT '',\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    UNIQUE (campaign_id, contact_id)\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS campaign_events (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    campaign_id INTEGER NOT NULL REFERENCES campaigns(id) ON DELETE CASCADE,\n"
    "    delivery_id INTEGER REFERENCES deliveries(id) ON DELETE CASCADE,\n"
    "    event_type TEXT NOT NULL,\n"
    "    detail TEXT NOT NULL DEFAULT '',\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS unsubscribe_events (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    incoming_email_id INTEGER NOT NULL UNIQUE REFERENCES incoming_emails(id) ON DELETE CASCADE,\n"
    "    contact_id INTEGER REFERENCES contacts(id) ON DELETE SET NULL,\n"
    "    campaign_id INTEGER REFERENCES campaigns(id) ON DELETE SET NULL,\n"
    "    delivery_id INTEGER REFERENCES deliveries(id) ON DELETE SET NULL,\n"
    "    smtp_account_id INTEGER NOT NULL REFERENCES smtp_accounts(id) ON DELETE CASCADE,\n"
    "    sender_email TEXT NOT NULL COLLATE NOCASE,\n"
    "    incoming_message_id TEXT NOT NULL DEFAULT '',\n"
    "    matched_keyword TEXT NOT NULL DEFAULT 'STOP',\n"
    "    attribution TEXT NOT NULL DEFAULT 'unattributed' CHECK (attribution IN ('message_id', 'sender_fallback', "
    "'unattributed')),\n"
    "    detected_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS email_signatures (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
    "    html_content TEXT NOT NULL DEFAULT '',\n"
    "    text_content TEXT NOT NULL DEFAULT '',\n"
    "    is_default INTEGER NOT NULL DEFAULT 0,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS html_templates (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
    "    template_format TEXT NOT NULL DEFAULT 'html',\n"
    "    html_content TEXT NOT NULL,\n"
    "    text_content TEXT NOT NULL DEFAULT '',\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS spintax_presets (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name TEXT NOT NULL UNIQUE COLLATE NOCASE,\n"
    "    content TEXT NOT NULL,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    QUILL_USAGE_EVENTS_TABLE

    "CREATE TABLE IF NOT EXISTS integration_deliveries (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    source_app TEXT NOT NULL,\n"
    "    source_kind TEXT NOT NULL,\n"
    "    source_id TEXT NOT NULL,\n"
    "    display_number TEXT NOT NULL,\n"
    "    smtp_account_id INTEGER NOT NULL REFERENCES smtp_accounts(id),\n"
    "    recipient TEXT NOT NULL,\n"
    "    status TEXT NOT NULL CHECK (status IN ('successful', 'failed')),\n"
    "    provider_response TEXT NOT NULL DEFAULT '',\n"
    "    sent_at TEXT,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    // Completed sends of sibling requests, so the same request named again is answered without mailing twice.
    "CREATE TABLE IF NOT EXISTS integration_requests (\n"
    "    request_id TEXT NOT NULL,\n"
    "    request_sha256 TEXT NOT NULL,\n"
    "    response_json TEXT NOT NULL,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    PRIMARY KEY (request_id, request_sha256)\n"
    ");\n"

    "CREATE TABLE IF NOT EXISTS campaign_attachments (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    campaign_id INTEGER NOT NULL REFERENCES campaigns(id) ON DELETE CASCADE,\n"
    "    filename TEXT NOT NULL,\n"
    "    content_type TEXT NOT NULL,\n"
    "    size_bytes INTEGER NOT NULL,\n"
    "    data BLOB NOT NULL,\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n"

    "CREATE INDEX IF NOT EXISTS idx_contacts_email ON contacts(email);\n"
    "CREATE INDEX IF NOT EXISTS idx_contacts_filters ON contacts(country, product, purpose, verification_status, "
    "status);\n"
    "CREATE INDEX IF NOT EXISTS idx_list_contacts_list ON list_contacts(list_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_suppressions_email ON suppressions(email, scope);\n"
    "CREATE INDEX IF NOT EXISTS idx_campaigns_status ON campaigns(status);\n"
    "CREATE INDEX IF NOT EXISTS idx_campaign_lists_list ON campaign_lists(list_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_smtp_usage_account_date ON smtp_usage_events(smtp_account_id, created_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_incoming_email_account_date ON incoming_emails(smtp_account_id, received_at "
    "DESC);\n"
    "CREATE INDEX IF NOT EXISTS idx_incoming_email_unread ON incoming_emails(smtp_account_id, is_read, received_at "
    "DESC);\n"
    "CREATE INDEX IF NOT EXISTS idx_incoming_attachment_email ON incoming_attachments(incoming_email_id, "
    "part_index);\n"
    "CREATE INDEX IF NOT EXISTS idx_integration_deliveries_sent_at ON integration_deliveries(sent_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_deliveries_campaign_status ON deliveries(campaign_id, status);\n"
    "CREATE INDEX IF NOT EXISTS idx_deliveries_sent_at ON deliveries(sent_at);\n"

    // Not unique, so they change no result: they serve the queries at scale and let a delete check or cascade
    // through a child table by index instead of a scan per parent row.
    "CREATE INDEX IF NOT EXISTS idx_list_contacts_contact ON list_contacts(contact_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_suppressions_list ON suppressions(list_id);\n"
    // The suppression list is read newest first; the row id at the end of the key breaks ties of one second.
    "CREATE INDEX IF NOT EXISTS idx_suppressions_created ON suppressions(created_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_campaigns_list ON campaigns(list_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_campaign_smtp_accounts_account ON campaign_smtp_accounts(smtp_account_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_campaign_attachments_campaign ON campaign_attachments(campaign_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_deliveries_contact_status ON deliveries(contact_id, status);\n"
    "CREATE INDEX IF NOT EXISTS idx_deliveries_account_status_sent ON deliveries(smtp_account_id, status, "
    "sent_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_campaign_events_campaign ON campaign_events(campaign_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_campaign_events_delivery ON campaign_events(delivery_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_unsubscribe_events_contact ON unsubscribe_events(contact_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_unsubscribe_events_delivery ON unsubscribe_events(delivery_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_unsubscribe_events_account ON unsubscribe_events(smtp_account_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_integration_deliveries_account ON integration_deliveries(smtp_account_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_auto_reply_account_agents_agent ON auto_reply_account_agents(agent_id);\n"
    "CREATE INDEX IF NOT EXISTS idx_auto_reply_account_rules_rule ON auto_reply_account_rules(rule_id);\n";

// Renames the old table away, creates the new one under the real name, copies with the ids kept
// and drops the old. Foreign keys can stay on because no table here references smtp_usage_events.
// The index is dropped first, as a renamed table keeps its indexes and index names are unique in
// the whole database, and it is made again after the copy. One row whose usage_type the CHECK
// refuses stops the copy before COMMIT, so a rollback brings back the old table. BEGIN fails
// inside an open transaction, so none may be active.
const std::string_view kUsageEventsRebuild =
    "BEGIN IMMEDIATE;\n"
    "DROP INDEX IF EXISTS idx_smtp_usage_account_date;\n"
    "ALTER TABLE smtp_usage_events RENAME TO smtp_usage_events_legacy;\n" QUILL_USAGE_EVENTS_TABLE
    "INSERT INTO smtp_usage_events (id, smtp_account_id, usage_type, recipient, created_at)\n"
    "    SELECT id, smtp_account_id, usage_type, recipient, created_at FROM smtp_usage_events_legacy;\n"
    "DROP TABLE smtp_usage_events_legacy;\n"
    "CREATE INDEX IF NOT EXISTS idx_smtp_usage_account_date ON smtp_usage_events(smtp_account_id, created_at);\n"
    "COMMIT;\n";

// Files made before the key held the UIDVALIDITY: their rows keep 0, which no server sends.
const std::string_view kIncomingEmailsRebuild =
    "PRAGMA foreign_keys = OFF;\n"
    "BEGIN IMMEDIATE;\n"
    "CREATE TABLE incoming_emails_v2 (\n" QUILL_INCOMING_EMAILS_COLUMNS ");\n"
    "INSERT INTO incoming_emails_v2 (" QUILL_INCOMING_EMAILS_COPIED ")\n"
    "    SELECT " QUILL_INCOMING_EMAILS_COPIED " FROM incoming_emails;\n"
    "DROP TABLE incoming_emails;\n"
    "ALTER TABLE incoming_emails_v2 RENAME TO incoming_emails;\n"
    "CREATE INDEX IF NOT EXISTS idx_incoming_email_account_date ON incoming_emails(smtp_account_id, received_at "
    "DESC);\n"
    "CREATE INDEX IF NOT EXISTS idx_incoming_email_unread ON incoming_emails(smtp_account_id, is_read, received_at "
    "DESC);\n"
    "COMMIT;\n"
    "PRAGMA foreign_keys = ON;\n";

const std::string_view kContactsRebuild = "PRAGMA foreign_keys = OFF;\n"
                                          "BEGIN IMMEDIATE;\n"
                                          "CREATE TABLE contacts_v2 (\n" QUILL_CONTACTS_COLUMNS ");\n"
                                          "INSERT INTO contacts_v2 (" QUILL_CONTACTS_COLUMN_NAMES ")\n"
                                          "    SELECT " QUILL_CONTACTS_COLUMN_NAMES " FROM contacts;\n"
                                          "DROP TABLE contacts;\n"
                                          "ALTER TABLE contacts_v2 RENAME TO contacts;\n"
                                          "COMMIT;\n"
                                          "PRAGMA foreign_keys = ON;\n";

// The backfills touch only rows whose value would change, so a start on a current file writes nothing here. Each
// has a partial index of exactly those rows, kept by SQLite on every write: the UPDATE walks that index, empty on
// a current file, instead of scanning every contact at each start.
const std::string_view kContactFinalize =
    "CREATE INDEX IF NOT EXISTS idx_contacts_display_name_backfill ON contacts(id)\n"
    "    WHERE display_name = '' AND trim(first_name || ' ' || last_name) <> '';\n"
    "CREATE INDEX IF NOT EXISTS idx_contacts_lead_source_backfill ON contacts(id)\n"
    "    WHERE lead_source = '' AND purpose <> '';\n"
    "UPDATE contacts SET display_name = trim(first_name || ' ' || last_name)\n"
    "    WHERE display_name = '' AND trim(first_name || ' ' || last_name) <> '';\n"
    "UPDATE contacts SET lead_source = purpose WHERE lead_source = '' AND purpose <> '';\n"
    "CREATE INDEX IF NOT EXISTS idx_contacts_email ON contacts(email);\n"
    "CREATE INDEX IF NOT EXISTS idx_contacts_phone ON contacts(phone);\n"
    "CREATE INDEX IF NOT EXISTS idx_contacts_filters ON contacts(country, product, purpose, verification_status, "
    "status);\n"
    "CREATE INDEX IF NOT EXISTS idx_contacts_standard_filters ON contacts(country_code, language_code, consent, "
    "lead_source, status);\n"
    // Address look-ups compare the trimmed, lower-cased address; the contact list pages filter by status and
    // archive state in creation order. Recreated here because a rebuild of contacts drops its indexes.
    "CREATE INDEX IF NOT EXISTS idx_contacts_email_normalized ON contacts(lower(trim(email)));\n"
    // Contact sync finds a peer's person by phone written without the separators people type.
    "CREATE INDEX IF NOT EXISTS idx_contacts_phone_key ON contacts(replace(replace(replace(replace(phone, ' ', ''), "
    "'-', ''), '(', ''), ')', ''));\n"
    "CREATE INDEX IF NOT EXISTS idx_contacts_status_archived_created ON contacts(status, archived_at, "
    "created_at);\n";

// Treats 0 as "no position yet" and gives such an account its own id, so older accounts line up in
// the order they were created. Account 3 with sort_order 0 becomes 3, while account 5 already
// placed at 2 stays at 2. Ids start at 1, so a second run finds nothing to change, but a new
// account inserted with the default 0 is picked up by the next run. Code that reorders accounts
// should therefore number from 1: a stored 0 would be replaced. The column comes from
// kAccountColumns in older files and must exist first.
const std::string_view kImapOrdering = "UPDATE imap_accounts SET sort_order = smtp_account_id WHERE sort_order = 0";

// The inbox tables and their other indexes are in the creation script; this index needs the added folder columns.
const std::string_view kInboxScript =
    "CREATE INDEX IF NOT EXISTS idx_incoming_email_folder ON incoming_emails(smtp_account_id, local_folder, "
    "is_pinned, received_at DESC);\n"
    // The auto-reply pass takes the oldest waiting messages first, 25 at a time.
    "CREATE INDEX IF NOT EXISTS idx_incoming_email_received ON incoming_emails(received_at, id);\n";

// Run after the column lists: an index on a missing column is an error, and scheduled_at and
// next_attempt_at of deliveries are not in the creation script at all. In composite keys the
// columns compared for equality come first and the time last, so a retry query can fix campaign
// and status and then walk a range of next_attempt_at. SQLite uses an expression index only when
// the query contains the same expression, so the Message-ID look-up must spell
// lower(trim(outbound_message_id, ' <>')) exactly like this; it turns "<Ab12>" into "ab12". The
// same holds for lower(sender_email).
const std::string_view kSchedulingIndexes =
    "CREATE INDEX IF NOT EXISTS idx_campaigns_scheduled ON campaigns(status, scheduled_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_deliveries_retry ON deliveries(campaign_id, status, next_attempt_at);\n"
    // The sending rotation counts a campaign's successful sends per account for every message it sends.
    "CREATE INDEX IF NOT EXISTS idx_deliveries_campaign_account_status ON deliveries(campaign_id, smtp_account_id, "
    "status);\n"
    "CREATE INDEX IF NOT EXISTS idx_deliveries_outbound_message_id ON deliveries(outbound_message_id);\n"
    // STOP replies look their delivery up by the Message-ID they answer, compared without brackets or case.
    "CREATE INDEX IF NOT EXISTS idx_deliveries_outbound_message_id_folded\n"
    "    ON deliveries(lower(trim(outbound_message_id, ' <>')));\n"
    "CREATE INDEX IF NOT EXISTS idx_unsubscribe_events_campaign ON unsubscribe_events(campaign_id, detected_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_auto_reply_history_account ON auto_reply_history(smtp_account_id, created_at "
    "DESC);\n"
    "CREATE INDEX IF NOT EXISTS idx_auto_reply_history_retry ON auto_reply_history(status, error_kind, "
    "next_attempt_at, processing_started_at);\n"
    // The per-sender limits count one sender's answers of the last day before every automatic answer.
    "CREATE INDEX IF NOT EXISTS idx_auto_reply_history_sender ON auto_reply_history(smtp_account_id, "
    "lower(sender_email), sent_at);\n"
    "CREATE INDEX IF NOT EXISTS idx_auto_reply_resources_owner ON auto_reply_resources(owner_type, owner_id, "
    "kind);\n";

// email_bridge_state can hold only the row with id 1, but unlike settings that row is not inserted
// here: the first writer must supply instance_id, and until then a reader finds no row. A
// stable_id belongs to one account and disappears with it. A grant keeps its accounts as JSON
// text, which no foreign key watches, so deleting an account leaves its id inside older grants and
// readers must cope with ids that no longer resolve. The CHECK admits a single scope; a second one
// needs a rebuild of the table, because IF NOT EXISTS will not change it.
const std::string_view kBridgeTables =
    "CREATE TABLE IF NOT EXISTS email_bridge_state (\n"
    "    id INTEGER PRIMARY KEY CHECK(id=1),\n"
    "    instance_id TEXT NOT NULL,\n"
    "    enabled INTEGER NOT NULL DEFAULT 0 CHECK(enabled IN (0,1))\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS email_bridge_account_ids (\n"
    "    account_id INTEGER PRIMARY KEY REFERENCES smtp_accounts(id) ON DELETE CASCADE,\n"
    "    stable_id TEXT NOT NULL UNIQUE\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS email_bridge_grants (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    client_instance_id TEXT NOT NULL,\n"
    "    account_ids_json TEXT NOT NULL,\n"
    "    scope TEXT NOT NULL CHECK(scope='accounts.read'),\n"
    "    revoked INTEGER NOT NULL DEFAULT 0 CHECK(revoked IN (0,1)),\n"
    "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
    ");\n";

// Needs kBridgeTables first, because the foreign key points at stable_id there; its UNIQUE
// constraint is what makes it a valid parent key. Being selected is expressed by a row being
// present, so the table starts empty and no account is selected until one is inserted. With
// foreign keys on, an unknown stable_id is refused, and deleting an SMTP account removes its
// stable id and, through that, its selection. The newline after the SQL comment must stay: without
// it the comment would swallow the CREATE TABLE line that follows.
const std::string_view kBridgeSelectedAccounts =
    "-- Additive upgrade from the code-based foundation. Nothing is implicitly shared.\n"
    "CREATE TABLE IF NOT EXISTS email_bridge_selected_accounts (\n"
    "    stable_id TEXT PRIMARY KEY REFERENCES email_bridge_account_ids(stable_id) ON DELETE CASCADE\n"
    ");\n";

// A JSON object with one subject and body per language, pasted between single quotes as the
// default of off_hours_replies_json. The backslashes belong to C++ and are gone in the stored
// text, so the JSON sees plain double quotes. An apostrophe in a reply would have to be doubled
// for SQL, and a double quote inside a text would need a backslash that survives into the JSON.
// The keys are en, ms and zh; the default in off_hours_default_language is en, which has an entry
// here.
#define QUILL_OFF_HOURS_REPLIES                                                                                        \
    "{\"en\":{\"subject\":\"We received your message\",\"body\":\"Thank you for your message. We are currently "       \
    "outside our business hours and will reply when we are available.\"},"                                             \
    "\"ms\":{\"subject\":\"Kami telah menerima mesej anda\",\"body\":\"Terima kasih atas mesej anda. Kami kini di "    \
    "luar waktu operasi dan akan membalas apabila kami kembali tersedia.\"},"                                          \
    "\"zh\":{\"subject\":\"我们已收到您的消息\",\"body\":"                                                    \
    "\"感谢您的消息。我们目前不在办公时间内，将在恢复办公后尽快回复。\"}}"

// Each entry is table, column and definition. SQLite has no IF NOT EXISTS for a column, and a new
// file already has all 17 from the creation script, so a column must be looked for before it is
// added. A NOT NULL column needs a constant default that is not NULL, which existing rows then
// show; archived_at has none and reads NULL. Keep each definition equal to its line in
// QUILL_CONTACTS_COLUMNS. The count in the type must match too: an extra entry does not compile,
// while a missing one leaves an empty entry at the end.
const std::array<AddColumn, 17> kContactColumns{{
    {"contacts", "display_name", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "display_name_custom", "INTEGER NOT NULL DEFAULT 0"},
    {"contacts", "phone", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "address", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "postcode", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "country_code", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "company", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "job_title", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "birthday", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "language", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "language_code", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "currency", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "tax_number", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "lead_source", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "consent", "TEXT NOT NULL DEFAULT 'unknown'"},
    {"contacts", "notes", "TEXT NOT NULL DEFAULT ''"},
    {"contacts", "archived_at", "TEXT"},
}};

// verification_failed_attempts and the three notification columns are not in the creation script,
// so a new file needs this list as much as an old one. The notification columns have no default:
// NULL means no position has been stored, which differs from a UID of 0, and they must be read as
// optional. They belong together, because a UID only has meaning within one mailbox and one
// UIDVALIDITY: a last UID of 120 stored under validity 7 says nothing about message 121 under
// validity 8. The 0 in sort_order is what kImapOrdering looks for.
const std::array<AddColumn, 6> kAccountColumns{{
    {"smtp_accounts", "reply_to_email", "TEXT NOT NULL DEFAULT ''"},
    // Wrong codes typed against the pending verification code; a new code starts again at 0.
    {"smtp_accounts", "verification_failed_attempts", "INTEGER NOT NULL DEFAULT 0"},
    {"imap_accounts", "sort_order", "INTEGER NOT NULL DEFAULT 0"},
    {"imap_accounts", "notification_mailbox", "TEXT"},
    {"imap_accounts", "notification_uid_validity", "INTEGER"},
    {"imap_accounts", "notification_last_uid", "INTEGER"},
}};

// Must be applied before kIncomingEmailsRebuild, which selects 13 of these 14 by name, and before
// kInboxScript, which indexes local_folder and is_pinned. That script also has to follow the
// rebuild, as dropping the old table takes its indexes along and the rebuild restores only two.
// uid_validity is absent on purpose of the key: it is part of the UNIQUE constraint, which ADD
// COLUMN cannot extend, so older files get it from the rebuild. The two override columns are
// nullable so that "no override" stays distinct from an override to 0.
const std::array<AddColumn, 14> kInboxColumns{{
    {"incoming_emails", "local_folder", "TEXT NOT NULL DEFAULT 'inbox'"},
    {"incoming_emails", "is_important", "INTEGER NOT NULL DEFAULT 0"},
    {"incoming_emails", "is_pinned", "INTEGER NOT NULL DEFAULT 0"},
    {"incoming_emails", "read_override", "INTEGER"},
    {"incoming_emails", "starred_override", "INTEGER"},
    {"incoming_emails", "in_reply_to", "TEXT NOT NULL DEFAULT ''"},
    {"incoming_emails", "reference_ids", "TEXT NOT NULL DEFAULT ''"},
    {"incoming_emails", "auto_submitted", "TEXT NOT NULL DEFAULT ''"},
    {"incoming_emails", "precedence", "TEXT NOT NULL DEFAULT ''"},
    // Headers of automated mail, lists and out-of-office robots, which the auto-reply screening reads.
    {"incoming_emails", "return_path", "TEXT NOT NULL DEFAULT ''"},
    {"incoming_emails", "list_id", "TEXT NOT NULL DEFAULT ''"},
    {"incoming_emails", "list_unsubscribe", "TEXT NOT NULL DEFAULT ''"},
    {"incoming_emails", "auto_response_suppress", "TEXT NOT NULL DEFAULT ''"},
    // Set once the STOP-reply check has seen the message, so the catch-up reads each cached message only once.
    {"incoming_emails", "unsubscribe_checked", "INTEGER NOT NULL DEFAULT 0"},
}};

// The first ten exist only here, so a new file gets them from this list too; the last three are
// also in the creation script, and their CHECK lists must be changed in both places. Existing
// campaigns take the defaults: HTML format, unsubscribe on, consent filter 'all' and status filter
// 'subscribed'. signature_id has no foreign key, so it can outlive the signature it names, while
// signature_html and signature_text hold text in the campaign row itself. The four time columns
// are NULL until something is stored. kSchedulingIndexes needs scheduled_at.
const std::array<AddColumn, 13> kCampaignColumns{{
    {"campaigns", "signature_id", "INTEGER"},
    {"campaigns", "unsubscribe_enabled", "INTEGER NOT NULL DEFAULT 1 CHECK (unsubscribe_enabled IN (0, 1))"},
    {"campaigns", "signature_html", "TEXT NOT NULL DEFAULT ''"},
    {"campaigns", "signature_text", "TEXT NOT NULL DEFAULT ''"},
    {"campaigns", "test_sent_at", "TEXT"},
    {"campaigns", "reviewed_at", "TEXT"},
    {"campaigns", "scheduled_at", "TEXT"},
    {"campaigns", "cancelled_at", "TEXT"},
    {"campaigns", "repeat_after_seconds", "INTEGER NOT NULL DEFAULT 0"},
    {"campaigns", "ignore_smtp_daily_limit", "INTEGER NOT NULL DEFAULT 0"},
    {"campaigns", "message_format", "TEXT NOT NULL DEFAULT 'html'"},
    {"campaigns", "recipient_consent_filter",
     "TEXT NOT NULL DEFAULT 'all' CHECK (recipient_consent_filter IN ('all', 'opt_in', 'opt_out'))"},
    {"campaigns", "recipient_status_filter",
     "TEXT NOT NULL DEFAULT 'subscribed' CHECK (recipient_status_filter IN ('all', 'subscribed', 'unsubscribed'))"},
}};

// The two attempt times exist only here and start as NULL. A comparison with NULL is not true in
// SQL, so a condition such as next_attempt_at <= now skips those rows; a query that wants
// deliveries without a set time must also test IS NULL. Older deliveries all get the empty string
// as outbound_message_id, many rows with the same value, so a look-up by Message-ID must not be
// made with an empty one. Both next_attempt_at and outbound_message_id must be in place before
// kSchedulingIndexes runs.
const std::array<AddColumn, 5> kDeliveryAndTemplateColumns{{
    {"deliveries", "next_attempt_at", "TEXT"},
    {"deliveries", "last_attempt_at", "TEXT"},
    {"deliveries", "outbound_message_id", "TEXT NOT NULL DEFAULT ''"},
    {"html_templates", "template_format", "TEXT NOT NULL DEFAULT 'html'"},
    {"html_templates", "text_content", "TEXT NOT NULL DEFAULT ''"},
}};

// The settings row already exists when these are added, so each default becomes an active setting
// at once, and editing a default later does not reach files that have the column. The first eleven
// are only here; the five unsubscribe columns repeat the creation script, with one difference:
// unsubscribe_footers_json starts as '{}' here but holds three languages in a new file. On an
// upgraded file a reader may thus find no key for a language there, while the three single footer
// columns do have text. layout_theme is limited by a CHECK; language and appearance accept any
// text.
const std::array<AddColumn, 16> kSettingsColumns{{
    {"settings", "ai_provider", "TEXT NOT NULL DEFAULT 'openai'"},
    {"settings", "ai_model", "TEXT NOT NULL DEFAULT 'gpt-5-mini'"},
    {"settings", "background_mode", "INTEGER NOT NULL DEFAULT 1"},
    {"settings", "start_at_login", "INTEGER NOT NULL DEFAULT 0"},
    {"settings", "notifications_enabled", "INTEGER NOT NULL DEFAULT 1"},
    {"settings", "inbox_notifications_enabled",
     "INTEGER NOT NULL DEFAULT 1 CHECK (inbox_notifications_enabled IN (0, 1))"},
    {"settings", "google_analytics_enabled", "INTEGER NOT NULL DEFAULT 0"},
    {"settings", "google_analytics_property_id", "TEXT NOT NULL DEFAULT ''"},
    {"settings", "language", "TEXT NOT NULL DEFAULT 'en'"},
    {"settings", "appearance", "TEXT NOT NULL DEFAULT 'light'"},
    {"settings", "layout_theme", "TEXT NOT NULL DEFAULT 'office' CHECK (layout_theme IN ('classic', 'office'))"},
    {"settings", "unsubscribe_monitoring_enabled", "INTEGER NOT NULL DEFAULT 0"},
    {"settings", "unsubscribe_footer_en", "TEXT NOT NULL DEFAULT '" QUILL_FOOTER_EN "'"},
    {"settings", "unsubscribe_footer_ms", "TEXT NOT NULL DEFAULT '" QUILL_FOOTER_MS "'"},
    {"settings", "unsubscribe_footer_zh_cn", "TEXT NOT NULL DEFAULT '" QUILL_FOOTER_ZH_CN "'"},
    {"settings", "unsubscribe_footers_json", "TEXT NOT NULL DEFAULT '{}'"},
}};

// None of these are in the creation script, so every file gets them from this list. Both switches
// start at 0, which leaves automatic answers off after an upgrade. The opening hours are text in
// zero-padded form, and that padding matters if they are compared as text: '09:00' sorts before
// '17:00', but '9:00' would sort after it. The days and the replies are JSON in a TEXT column that
// SQLite does not check here, so a writer must store valid JSON.
const std::array<AddColumn, 7> kSettingsAutoReplyColumns{{
    {"settings", "auto_reply_process_existing_on_startup", "INTEGER NOT NULL DEFAULT 0"},
    {"settings", "off_hours_auto_reply_enabled", "INTEGER NOT NULL DEFAULT 0"},
    {"settings", "off_hours_business_days_json", "TEXT NOT NULL DEFAULT '[1,2,3,4,5]'"},
    {"settings", "off_hours_business_start", "TEXT NOT NULL DEFAULT '09:00'"},
    {"settings", "off_hours_business_end", "TEXT NOT NULL DEFAULT '17:00'"},
    {"settings", "off_hours_default_language", "TEXT NOT NULL DEFAULT 'en'"},
    {"settings", "off_hours_replies_json", "TEXT NOT NULL DEFAULT '" QUILL_OFF_HOURS_REPLIES "'"},
}};

// All four are also in the creation script with the same definitions, so only a file whose
// auto_reply_history is older needs them. They must be there before kSchedulingIndexes, whose
// retry index names error_kind, next_attempt_at and processing_started_at. History rows from
// before the upgrade read as 0 attempts, an empty error_kind and no times, the same values a new
// row has when its insert leaves these columns out, so old and new rows need no separate handling.
const std::array<AddColumn, 4> kAutoReplyHistoryColumns{{
    {"auto_reply_history", "attempt_count", "INTEGER NOT NULL DEFAULT 0"},
    {"auto_reply_history", "next_attempt_at", "TEXT"},
    {"auto_reply_history", "processing_started_at", "TEXT"},
    {"auto_reply_history", "error_kind", "TEXT NOT NULL DEFAULT ''"},
}};

// Neither column has a default, so the settings row reads NULL in both until an acceptance is
// stored, in a new file as well, since the creation script does not have them. They must be read
// as std::optional: Row throws SqliteError when a NULL is read into a plain string. No constraint
// ties the two together, so a writer should set them in one UPDATE, or a version could stand
// without its time.
const std::array<AddColumn, 2> kSettingsAgreementColumns{{
    {"settings", "agreement_version", "TEXT"},
    {"settings", "agreement_accepted_at", "TEXT"},
}};

} // namespace quill::storage::schema
