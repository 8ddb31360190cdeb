// Reply rules as stored data: saving, listing, reading and deleting them, and switching off the rule-mode accounts
// that a change leaves without an enabled rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "records/autoreply_args.h"
#include "records/autoreply_results.h"
#include "storage/sqlite.h"

namespace quill::autoreply {

// The rule with its resources; "The auto-reply rule no longer exists." when there is none. Damaged JSON columns
// read as empty (and unreadable conditions are marked, so the rule answers nothing).
records::AutoReplyRule read_auto_reply_rule(const std::filesystem::path& database, std::int64_t rule_id);

// Every rule by priority, then name without regard to ASCII case.
std::vector<records::AutoReplyRule> list_auto_reply_rules(const std::filesystem::path& database);

records::AutoReplyRule save_auto_reply_rule(const std::filesystem::path& database,
                                            const records::SaveAutoReplyRuleInput& input);

// Removes the rule's resources (each committed on its own), then the rule, turning off accounts left without one.
void delete_auto_reply_rule(const std::filesystem::path& database, std::int64_t rule_id);

// In the caller's transaction: every enabled rule-mode account without an enabled assigned rule goes off.
void disable_accounts_without_rules(storage::Connection& db);

// Whether the resource is an enabled attachment of the rule.
bool rule_attachment_available(storage::Connection& db, std::int64_t resource_id, std::int64_t rule_id);

} // namespace quill::autoreply
