// Counts which of many search terms occur in a text, in one pass over the text (Aho-Corasick): the knowledge
// files of an agent are scored against every term of a message, and a file may hold hundreds of kilobytes.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quill::autoreply {

class TermScanner {
  public:
    // Empty and repeated terms count once at most.
    explicit TermScanner(const std::vector<std::string>& terms);

    // The number of distinct terms that occur in `text` as substrings.
    std::size_t count_in(std::string_view text) const { return count_in({text}); }
    // The same for the pieces read one after another as one text, without joining them.
    std::size_t count_in(std::initializer_list<std::string_view> pieces) const;

  private:
    struct Node {
        std::vector<std::pair<unsigned char, std::int32_t>> children; // sorted by byte
        std::int32_t fail = 0;
        std::int32_t term = -1;       // the term that ends here
        std::int32_t next_match = -1; // the nearest node on the failure chain that ends a term
    };

    std::int32_t child(std::int32_t node, unsigned char byte) const;
    std::int32_t step(std::int32_t node, unsigned char byte) const;
    void link_failures();

    std::vector<Node> nodes_;
    std::array<std::int32_t, 256> root_{}; // the root's moves, dense: every scan starts there often
    std::size_t term_count_ = 0;
};

} // namespace quill::autoreply
