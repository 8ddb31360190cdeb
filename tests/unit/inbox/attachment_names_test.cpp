#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "inbox/attachment_names.h"

namespace quill::inbox {
namespace {

TEST(AttachmentNames, AttachmentNameKeepsOnlyTheLastPathComponentWithoutHiddenControls) {
    struct Case {
        std::string stored;
        std::string answered;
    };
    for (const auto& c : std::vector<Case>{{"report.pdf", "report.pdf"},
                                           {"../../etc/passwd", "passwd"},
                                           {R"(C:\Users\ana\invoice.pdf)", "invoice.pdf"},
                                           {R"(a/b\c.txt)", "c.txt"},
                                           {"folder/", "attachment"},
                                           {"", "attachment"},
                                           {"  dir/  spaced name.txt  ", "spaced name.txt"},
                                           {"invoice\u202Efdp.exe", "invoicefdp.exe"},
                                           {"a\u2066b\u2069\u200Fc.txt", "abc.txt"},
                                           {"line\r\nbreak\x7f.txt", "linebreak.txt"},
                                           {"tab\there.txt", "tabhere.txt"},
                                           {"\u00A0\u3000", "attachment"},
                                           {"résumé 日本.pdf", "résumé 日本.pdf"}}) {
        EXPECT_EQ(attachment_display_name(c.stored), c.answered) << c.stored;
    }
}

} // namespace
} // namespace quill::inbox
