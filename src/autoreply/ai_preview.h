// The AI dry run: which agent of an account would answer a sample message, and whether the deterministic checks
// let it through, without calling a provider, writing history or sending mail.
#pragma once

#include <filesystem>

#include "records/autoreply_args.h"
#include "records/autoreply_results.h"

namespace quill::autoreply {

// Only reads. Throws commands::UserError with the sentence the page shows.
records::AutoReplyAiPreview preview_auto_reply_ai(const std::filesystem::path& database,
                                                  const records::PreviewAutoReplyAiInput& input);

} // namespace quill::autoreply
