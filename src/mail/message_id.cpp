/*
 * Makes and checks Message-IDs. generate_message_id returns a bracketed ID with 36 random
 * characters, while individual_message_id returns an unbracketed one built around a UUID.
 * normalize_message_id brings a caller's ID into the bracketed form, using the same character
 * check that generate_message_id applies to its domain. Randomness comes from OpenSSL's
 * RAND_bytes, and a failure there throws instead of yielding an ID.
 */
#include "mail/message_id.h"

#include <cstdio>
#include <stdexcept>

#include <openssl/rand.h>

#include "core/text.h"

namespace quill::mail {

namespace {

bool is_valid_id_side(std::string_view s) {
    if (s.empty()) return false;
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7f || c == '<' || c == '>' || c == '@') return false;
    }
    return true;
}

bool is_valid_id_core(std::string_view core) {
    auto at = core.find('@');
    if (at == std::string_view::npos) return false;
    // The split is at the first "@", so a second one lands in the right side and is refused there:
    // "a@b@c" fails on "b@c".
    return is_valid_id_side(core.substr(0, at)) && is_valid_id_side(core.substr(at + 1));
}

std::string random_alphanumeric(std::size_t count) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    out.reserve(count);
    unsigned char buf[64];
    // Skipped bytes can leave a batch short, so the loop draws 64 more until count is reached.
    while (out.size() < count) {
        if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("no random bytes available");
        for (unsigned char b : buf) {
            if (b >= 248) continue; // 248 = 4 * 62: keeps every character equally likely
            out.push_back(alphabet[b % alphabet.size()]);
            if (out.size() == count) break;
        }
    }
    return out;
}

} // namespace

std::string generate_message_id(std::string_view from_email) {
    std::string_view domain;
    if (auto at = from_email.rfind('@'); at != std::string_view::npos) domain = from_email.substr(at + 1);
    // This also covers an address without "@", since domain is then still empty.
    if (!is_valid_id_side(domain)) domain = "localhost";
    return "<" + random_alphanumeric(36) + "@" + std::string(domain) + ">";
}

std::string random_uuid_v4() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("no random bytes available");
    // The high four bits of byte 6 become the version, 4, and the top two bits of byte 8 become
    // the variant, binary 10: 0xab turns into 0x4b here, and 0xff into 0xbf below.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char out[37];
    std::snprintf(out, sizeof out, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return std::string(out, 36);
}

std::optional<std::string> normalize_message_id(std::string_view given) {
    constexpr std::string_view ws = " \t\r\n\f\v";
    auto first = given.find_first_not_of(ws);
    if (first == std::string_view::npos) return std::nullopt;
    auto last = given.find_last_not_of(ws);
    std::string_view trimmed = given.substr(first, last - first + 1);
    std::string_view core = trimmed;
    // Brackets come off only as a pair; "<a@b" keeps its "<" and then fails the character check.
    if (trimmed.size() >= 2 && trimmed.front() == '<' && trimmed.back() == '>')
        core = trimmed.substr(1, trimmed.size() - 2);
    if (!is_valid_id_core(core)) return std::nullopt;
    return "<" + std::string(core) + ">";
}

std::string message_domain(std::string_view from_email) {
    const auto at = from_email.rfind('@');
    if (at == std::string_view::npos) return std::string(kDefaultMessageDomain);
    const std::string domain = text::fold_ascii_lower(text::trim_white_space(from_email.substr(at + 1)));
    return domain.empty() ? std::string(kDefaultMessageDomain) : domain;
}

std::string individual_message_id(std::int64_t account_id, std::string_view from_email) {
    return "quillstone.individual." + std::to_string(account_id) + "." + random_uuid_v4() + "@" +
           message_domain(from_email);
}

} // namespace quill::mail
