// A table row of the golden tests: the text a record was written as, and the text it must be.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quill::records::testing {

struct Golden {
    std::string name;
    std::string written;
    std::string expected;
};

inline void expect_goldens(const std::vector<Golden>& cases) {
    for (const auto& c : cases)
        EXPECT_EQ(c.written, c.expected) << c.name;
}

} // namespace quill::records::testing
