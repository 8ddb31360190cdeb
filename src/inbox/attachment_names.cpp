#include "inbox/attachment_names.h"

#include <utility>
#include <vector>

namespace quill::inbox {

namespace {

// Characters that would make a suggested file name lie about itself or break a line: C0 and C1 controls and the
// bidirectional embedding, override and isolate marks ("invoice\u202Efdp.exe" shows as "invoiceexe.pdf").
bool is_hidden_control(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Splits UTF-8 into code points with their bytes; an invalid byte stands alone as U+FFFD's place holder.
std::vector<std::pair<char32_t, std::string_view>> code_points(std::string_view s) {
    std::vector<std::pair<char32_t, std::string_view>> out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xe ? 3 : (b >> 3) == 0x1e ? 4 : 0;
        char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1f) : len == 3 ? (b & 0x0f) : (b & 0x07);
        bool valid = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; valid && k < len; ++k) {
            auto c = static_cast<unsigned char>(s[i + k]);
            valid = (c >> 6) == 0x2;
            cp = (cp << 6) | (c & 0x3f);
        }
        if (!valid) {
            out.emplace_back(0xfffd, s.substr(i, 1));
            ++i;
            continue;
        }
        out.emplace_back(cp, s.substr(i, len));
        i += len;
    }
    return out;
}

} // namespace

std::string attachment_display_name(std::string_view stored_name) {
    const auto separator = stored_name.find_last_of("/\\");
    const auto last = separator == std::string_view::npos ? stored_name : stored_name.substr(separator + 1);
    auto points = code_points(last);
    std::erase_if(points, [](const auto& p) { return is_hidden_control(p.first); });
    std::size_t begin = 0, end = points.size();
    while (begin < end && is_space(points[begin].first))
        ++begin;
    while (end > begin && is_space(points[end - 1].first))
        --end;
    std::string name;
    for (std::size_t i = begin; i < end; ++i)
        name += points[i].second;
    return name.empty() ? std::string("attachment") : name;
}

} // namespace quill::inbox
