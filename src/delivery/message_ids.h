// The Message-IDs of campaign mail: one per delivery, kept in its row so that a retried or resumed delivery goes
// out under the same id and a STOP reply can be matched to it; and the one of a campaign's test message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace quill::delivery {

// "quillstone.c<campaign>.d<delivery>.<random UUID v4>@<domain of the sender>", without angle brackets.
std::string campaign_message_id(std::int64_t campaign_id, std::int64_t delivery_id, std::string_view from_email);

// "quillstone.test.<random UUID v4>@<domain of the sender>", without angle brackets.
std::string test_message_id(std::string_view from_email);

// The delivery's stored Message-ID; on its first attempt a new one is made and stored. Safe against a second
// writer: a value is stored only while none is, and the answer is always what the row holds afterwards. Throws
// commands::UserError.
std::string ensure_outbound_message_id(const std::filesystem::path& database_path, std::int64_t campaign_id,
                                       std::int64_t delivery_id, std::string_view from_email);

} // namespace quill::delivery
