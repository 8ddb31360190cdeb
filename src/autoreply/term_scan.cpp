/*
 * Counts how many different terms occur in a text in a single pass, using an Aho-Corasick
 * automaton. The constructor builds a trie of the terms' bytes and then calls link_failures, which
 * needs the finished trie. count_in walks the automaton with step and changes nothing in it.
 */
#include "autoreply/term_scan.h"

#include <algorithm>
#include <deque>

namespace quill::autoreply {

TermScanner::TermScanner(const std::vector<std::string>& terms) : nodes_(1) {
    for (const std::string& term : terms) {
        if (term.empty()) continue;
        std::int32_t node = 0;
        for (const char c : term) {
            const auto byte = static_cast<unsigned char>(c);
            std::int32_t next = child(node, byte);
            if (next < 0) {
                next = static_cast<std::int32_t>(nodes_.size());
                // The insert must come before emplace_back, which may move the nodes and leave
                // this reference dangling.
                auto& kids = nodes_[node].children;
                kids.insert(std::lower_bound(kids.begin(), kids.end(), std::make_pair(byte, std::int32_t{-1})),
                            {byte, next});
                nodes_.emplace_back();
            }
            node = next;
        }
        // A repeated term ends at the same node and keeps its first number, so it counts once.
        if (nodes_[node].term < 0) nodes_[node].term = static_cast<std::int32_t>(term_count_++);
    }
    link_failures();
}

std::int32_t TermScanner::child(std::int32_t node, unsigned char byte) const {
    const auto& kids = nodes_[node].children;
    // Children are sorted by byte, and -1 sorts before every real index, so the search lands on
    // the byte's own entry if there is one.
    const auto it = std::lower_bound(kids.begin(), kids.end(), std::make_pair(byte, std::int32_t{-1}));
    return it != kids.end() && it->first == byte ? it->second : -1;
}

std::int32_t TermScanner::step(std::int32_t node, unsigned char byte) const {
    while (node != 0) {
        const std::int32_t next = child(node, byte);
        if (next >= 0) return next;
        node = nodes_[node].fail;
    }
    return root_[byte];
}

void TermScanner::link_failures() {
    root_.fill(0);
    std::deque<std::int32_t> queue;
    for (const auto& [byte, kid] : nodes_[0].children) {
        root_[byte] = kid;
        queue.push_back(kid);
    }
    // Goes breadth first because a failure link leads to a shallower node, whose own links must
    // already be set.
    while (!queue.empty()) {
        const std::int32_t node = queue.front();
        queue.pop_front();
        for (const auto& [byte, kid] : nodes_[node].children) {
            const std::int32_t fail = step(nodes_[node].fail, byte);
            nodes_[kid].fail = fail;
            // With the terms "she" and "he", the node of "she" fails to that of "he", so finding
            // "she" also finds "he".
            nodes_[kid].next_match = nodes_[fail].term >= 0 ? fail : nodes_[fail].next_match;
            queue.push_back(kid);
        }
    }
}

std::size_t TermScanner::count_in(std::initializer_list<std::string_view> pieces) const {
    if (term_count_ == 0) return 0;
    std::vector<bool> found(term_count_, false);
    std::size_t count = 0;
    // Not reset between pieces, so a term may begin in one and end in the next.
    std::int32_t node = 0;
    for (const std::string_view text : pieces)
        for (const char c : text) {
            node = step(node, static_cast<unsigned char>(c));
            // A term already found has had its whole failure chain counted before, so the walk stops there.
            for (std::int32_t m = nodes_[node].term >= 0 ? node : nodes_[node].next_match; m >= 0;
                 m = nodes_[m].next_match) {
                if (found[nodes_[m].term]) break;
                found[nodes_[m].term] = true;
                if (++count == term_count_) return count;
            }
        }
    return count;
}

} // namespace quill::autoreply
