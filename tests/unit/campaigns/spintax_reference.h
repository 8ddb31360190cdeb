// The resolution of spintax written the slow, literal way: find the first closing brace whose nearest unclosed
// opening brace encloses a bar, replace that group by one alternative, and scan again from the start. The fast
// resolver must agree with it on every text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "campaigns/spintax.h"

namespace quill::campaigns::testing {

inline std::string resolve_spintax_by_rescanning(std::string text, const SpintaxChoice& choose) {
    for (;;) {
        std::vector<std::size_t> open;
        bool replaced = false;
        for (std::size_t i = 0; i < text.size() && !replaced; ++i) {
            if (text[i] == '{') {
                open.push_back(i);
            } else if (text[i] == '}' && !open.empty()) {
                const std::size_t start = open.back();
                open.pop_back();
                const std::string inner = text.substr(start + 1, i - start - 1);
                if (inner.find('|') == std::string::npos) continue;
                std::vector<std::string> parts(1);
                for (const char c : inner) {
                    if (c == '|')
                        parts.emplace_back();
                    else
                        parts.back() += c;
                }
                std::size_t pick = choose(parts.size());
                if (pick >= parts.size()) pick = parts.size() - 1;
                text = text.substr(0, start) + parts[pick] + text.substr(i + 1);
                replaced = true;
            }
        }
        if (!replaced) return text;
    }
}

} // namespace quill::campaigns::testing
