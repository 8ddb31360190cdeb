// Helpers for the argument-record tests: read a record from JSON text and answer its refusal text.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/arg_reader.h"

namespace quill::records::testing {

template <class R> R read_text(std::string_view text) {
    return commands::read_argument<R>(nlohmann::json::parse(text));
}

// The reader's refusal, or "read" when the record was accepted.
template <class R> std::string refusal(std::string_view text) {
    try {
        (void)read_text<R>(text);
        return "read";
    } catch (const commands::ArgumentError& e) {
        return e.what();
    }
}

struct RefusalCase {
    std::string_view input;
    std::string_view expected;
};

// A row of a table that mixes records: the record's refusal function, the input text and the expected answer.
struct ReadCase {
    std::string (*read)(std::string_view);
    std::string input; // owned, so rows may be built at run time
    std::string_view expected;
};

template <std::size_t N> void expect_cases(const ReadCase (&cases)[N]) {
    for (const auto& c : cases)
        EXPECT_EQ(c.read(c.input), c.expected) << c.input;
}

} // namespace quill::records::testing
