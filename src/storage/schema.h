// The schema's SQL, compiled in: the creation script of the base tables, the columns added to them later, and the
// scripts of the migration steps. Table and column names in migration SQL come only from here.
#pragma once

#include <array>
#include <string_view>

namespace quill::storage::schema {

// Base tables (without the later columns), the settings row, the campaign list fill and the first indexes.
extern const std::string_view kCreationScript;
// Rebuild of smtp_usage_events whose CHECK lacks 'individual'; holds its own transaction.
extern const std::string_view kUsageEventsRebuild;
// Rebuild of contacts whose email column was UNIQUE; switches foreign keys off around its own transaction.
extern const std::string_view kContactsRebuild;
extern const std::string_view kIncomingEmailsRebuild;
extern const std::string_view kContactFinalize;
extern const std::string_view kImapOrdering;
extern const std::string_view kInboxScript;
extern const std::string_view kSchedulingIndexes;
extern const std::string_view kBridgeTables;
extern const std::string_view kBridgeSelectedAccounts;

struct AddColumn {
    std::string_view table;
    std::string_view column;
    std::string_view declaration;
};

// The columns of contacts that older files lack; before the rebuild, which copies all of them.
extern const std::array<AddColumn, 17> kContactColumns;
extern const std::array<AddColumn, 6> kAccountColumns;
extern const std::array<AddColumn, 14> kInboxColumns;
extern const std::array<AddColumn, 13> kCampaignColumns;
extern const std::array<AddColumn, 5> kDeliveryAndTemplateColumns;
// Settings up to the footer columns; the footer JSON is added with '{}' and filled by the footer migration.
extern const std::array<AddColumn, 16> kSettingsColumns;
extern const std::array<AddColumn, 7> kSettingsAutoReplyColumns;
extern const std::array<AddColumn, 4> kAutoReplyHistoryColumns;
extern const std::array<AddColumn, 2> kSettingsAgreementColumns;

} // namespace quill::storage::schema
