// Which entries of an agent folder the import takes: skipped folders, knowledge extensions, and the screening that
// keeps credentials out of an agent's knowledge and attachments. Names and texts are given in ASCII lower case.
#pragma once

#include <string_view>

namespace quill::autoreply {

// Build output, dependencies and tool folders that never hold an agent's material.
bool is_skipped_agent_folder(std::string_view name);

// The extensions whose files become knowledge text.
bool is_knowledge_extension(std::string_view extension);

// agent.md itself, ".env" files, key stores and names that speak of passwords, secrets or credentials.
bool is_screened_file_name(std::string_view name);

// Lock files that are knowledge by extension but hold nothing an agent can use.
bool is_skipped_knowledge_name(std::string_view name);

// A private-key block, or an assignment of a key, secret, password or token ("api_key =", "token:").
bool has_credential_text(std::string_view text);

} // namespace quill::autoreply
