#include "mail/spintax.h"

#include <random>
#include <vector>

namespace quill::mail {

SpintaxChoice random_spintax_choice() {
    return [](std::size_t count) {
        thread_local std::mt19937_64 generator{std::random_device{}()};
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(generator);
    };
}

namespace {

// An opening brace not yet closed: where it stands in the output and where the bars written inside it stand.
struct OpenGroup {
    std::size_t start;
    std::vector<std::size_t> bars;
};

// Replaces the group that opened at `group.start` (its interior runs to the end of `out`) by one alternative.
void choose_alternative(std::string& out, const OpenGroup& group, const SpintaxChoice& choose) {
    const std::size_t count = group.bars.size() + 1;
    std::size_t pick = choose(count);
    if (pick >= count) pick = count - 1;
    const std::size_t from = pick == 0 ? group.start + 1 : group.bars[pick - 1] + 1;
    const std::size_t to = pick == count - 1 ? out.size() : group.bars[pick];
    std::string chosen = out.substr(from, to - from);
    out.resize(group.start);
    out += chosen;
}

} // namespace

// One pass with a stack gives the same result as rescanning after each replacement: the interior of the first
// group to resolve holds no bar-group of its own, so an alternative never holds a bar and never changes how the
// braces around it pair up.
std::string resolve_spintax(std::string_view text, const SpintaxChoice& choose) {
    std::string out;
    out.reserve(text.size());
    std::vector<OpenGroup> open;
    for (const char c : text) {
        if (c == '{') {
            open.push_back({out.size(), {}});
            out += c;
        } else if (c == '|' && !open.empty()) {
            open.back().bars.push_back(out.size());
            out += c;
        } else if (c == '}' && !open.empty()) {
            const OpenGroup group = std::move(open.back());
            open.pop_back();
            if (group.bars.empty())
                out += c;
            else
                choose_alternative(out, group, choose);
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace quill::mail
