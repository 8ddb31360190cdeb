// A sibling product replaces its snapshot thousands of times, by temporary file and rename, while we read it.
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "contactsync/snapshot_files.h"
#include "sync_fixture.h"

namespace quill::contactsync {
namespace {

class SiblingWriter : public testing::SharedFolderTest {};

// Writes two versions of prowlmere's snapshot in turn, each complete, as a sibling product would.
constexpr const char* kWriter = R"(
import json, os, sys, uuid
folder, rounds, done = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.makedirs(folder, mode=0o700, exist_ok=True)
def entry(i, n):
    contact = {k: "" for k in ["firstName", "lastName", "displayName", "email", "phone", "address", "postalCode",
        "countryName", "countryCode", "company", "jobTitle", "birthday", "language", "languageCode", "currencyCode",
        "taxNumber", "leadSource", "consent", "notes", "telegramUsername", "telegramUserId", "contactType"]}
    contact.update(displayNameCustom=False, paymentTermsDays=None, isIncomplete=False, notes="x" * (i * 40),
                   variables={"v": {"label": "V", "variableType": "number", "options": [], "value": n}})
    return {"localId": str(i), "syncId": "s%d" % i, "sourceApp": "prowlmere", "updatedAt": n, "state": "active",
            "contact": contact}
target = os.path.join(folder, "prowlmere.json")
print("ready", flush=True)
for n in range(rounds):
    count = 40 if n % 2 else 3
    text = json.dumps({"version": 1, "appId": "prowlmere", "entries": [entry(i, n) for i in range(count)]}, indent=2)
    temporary = os.path.join(folder, "prowlmere.%s.tmp" % uuid.uuid4())
    with open(temporary, "w") as f:
        f.write(text)
    os.replace(temporary, target)
open(done, "w").close()
)";

TEST_F(SiblingWriter, EveryReadSeesAWholeSnapshot) {
    const auto folder = snapshot_file_path("prowlmere").parent_path();
    const auto script = local() / "writer.py";
    put_file(script, kWriter);
    const auto done = local() / "done";
    const std::string command = "python3 " + script.string() + " " + folder.string() + " 2000 " + done.string();
    FILE* writer = ::popen(command.c_str(), "r");
    ASSERT_NE(writer, nullptr);
    char ready[16] = {};
    ASSERT_NE(std::fgets(ready, sizeof ready, writer), nullptr);

    int reads = 0, whole = 0;
    std::string failure;
    // Reads until the writer is done; a read racing a rename sees the old or the new text, never a part.
    while (!std::filesystem::exists(done)) {
        try {
            const Snapshot s = read_snapshot("prowlmere");
            ++reads;
            if (s.entries.size() == 3 || s.entries.size() == 40 || s.entries.empty()) ++whole;
        } catch (const std::exception& e) {
            failure = e.what();
            break;
        }
    }
    ::pclose(writer);
    EXPECT_EQ(failure, "");
    EXPECT_EQ(whole, reads);
    EXPECT_GT(reads, 10);
}

} // namespace
} // namespace quill::contactsync
