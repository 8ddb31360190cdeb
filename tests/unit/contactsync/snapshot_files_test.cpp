/*
 * Checks how snapshot files are found, read, validated and replaced on disk, using real files
 * under the fixture's local folder. Reads and writes can go through a RecordingFileSystem, which
 * counts opens and renames, records pauses and injects errors, so the retry rules are tested as
 * numbers. Other tests rely on real permissions, links, pipes and file sizes. A failed write must
 * leave the old file as it was and nothing else beside it.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "commands/errors.h"
#include "contactsync/snapshot_files.h"
#include "contactsync/sync_files.h"
#include "contactsync/sync_json.h"
#include "sync_fixture.h"

namespace quill::contactsync {
namespace {

using namespace std::chrono_literals;
using testing::RecordingFileSystem;

// Gives the tests the path of the peer's file and turns a failed read into its sentence, so that
// expected failures are compared as text.
class SnapshotFiles : public testing::SharedFolderTest {
  protected:
    std::filesystem::path peer_file() const { return snapshot_file_path("prowlmere"); }

    // The sentence read_snapshot fails with for the peer's file as it stands.
    std::string peer_failure(RecordingFileSystem& fs) {
        // Only a UserError becomes a sentence; another kind of exception leaves the helper and
        // fails the test.
        try {
            read_snapshot("prowlmere", fs);
        } catch (const commands::UserError& e) {
            return e.sentence();
        }
        // A marker that no expected sentence equals, so a read that wrongly succeeds shows up in
        // the comparison.
        return "(read)";
    }
    std::string peer_failure() {
        RecordingFileSystem fs;
        return peer_failure(fs);
    }
};

// The version goes in without quotes, so a test can pass 1.5 or -1 as a JSON number. The entries
// are raw JSON as well and may be malformed on purpose.
std::string peer_document(const std::string& version, const std::string& app_id, const std::string& entries = "") {
    return R"({"version": )" + version + R"(, "appId": ")" + app_id + R"(", "entries": [)" + entries + "]}";
}

// An entry whose contact is an array of values in fixed order instead of an object with keys, plus
// an unknown nested key. FileRules swaps out the first "1", -9 and "deleted" by searching for
// them, so keep these pieces: a search that finds nothing makes replace throw.
const std::string kEntry = R"({"localId": "1", "syncId": "s", "sourceApp": "prowlmere", "updatedAt": -9,
    "state": "deleted", "extra": {"x": [1]}, "contact": ["", "", "", false, "", "", "", "", "", "", "", "", "", "",
    "", "", "", "", "", "", "", "", "", null, false, {}]})";

TEST_F(SnapshotFiles, LiveUnderLocalDataNeverUnderTheTemporaryFolder) {
    EXPECT_EQ(contact_sync_root(), local() / "Harnwick/ContactSync/v1");
    EXPECT_EQ(peer_file(), local() / "Harnwick/ContactSync/v1/snapshots/prowlmere.json");
    testing::ScopedEnv no_local("LOCALAPPDATA", nullptr);
    testing::ScopedEnv xdg("XDG_DATA_HOME", (local() / "xdg").c_str());
    // Without LOCALAPPDATA the base is XDG_DATA_HOME, with the same folders below it.
    EXPECT_EQ(contact_sync_root(), local() / "xdg/Harnwick/ContactSync/v1");
    // A relative LOCALAPPDATA is no base at all.
    testing::ScopedEnv relative("LOCALAPPDATA", "relative");
    EXPECT_EQ(contact_sync_root(), local() / "xdg/Harnwick/ContactSync/v1");
}

TEST_F(SnapshotFiles, FirstWriteMakesPrivateFoldersAndExactlyOneFile) {
    Snapshot own;
    own.app_id = "quillstone";
    write_own_snapshot(own);
    const auto folder = local() / "Harnwick/ContactSync/v1/snapshots";
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        names.push_back(item.path().filename().string());
    // One name only, so the temporary file used for writing is gone.
    EXPECT_EQ(names, std::vector<std::string>{"quillstone.json"});
    // Walks up from snapshots through v1 and ContactSync to Harnwick and stops before the
    // fixture's own folder, which the write did not create.
    for (auto p = folder; p != local(); p = p.parent_path()) {
        struct stat info {};
        ASSERT_EQ(::stat(p.c_str(), &info), 0);
        // The mask drops the file type bits and leaves the permissions, which must give group and
        // others nothing.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << p;
    }
    struct stat info {};
    ASSERT_EQ(::stat((folder / "quillstone.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string text = file_text(folder / "quillstone.json");
    // Pins the layout: an empty list stays on one line, and the text ends with the closing brace
    // without a newline.
    EXPECT_NE(text.find("\"entries\": []\n}"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    EXPECT_TRUE(read_snapshot("quillstone").entries.empty());
}

// The file name comes from the program's own key and not from app_id, so a snapshot carrying a
// peer's id cannot overwrite that peer's file.
TEST_F(SnapshotFiles, OwnSnapshotIsWrittenUnderTheOwnKeyWhateverItsAppId) {
    Snapshot own;
    own.app_id = "prowlmere";
    write_own_snapshot(own);
    EXPECT_TRUE(std::filesystem::exists(snapshot_file_path("quillstone")));
    EXPECT_FALSE(std::filesystem::exists(peer_file()));
}

TEST_F(SnapshotFiles, MissingPeerReadsEmptyAfterFourAttemptsAndThreePauses) {
    std::filesystem::create_directories(peer_file().parent_path());
    RecordingFileSystem fs;
    const Snapshot s = read_snapshot("prowlmere", fs);
    // A missing file gives a usable empty snapshot, with the version and the requested app_id
    // filled in.
    EXPECT_EQ(s.version, 1);
    EXPECT_EQ(s.app_id, "prowlmere");
    EXPECT_TRUE(s.entries.empty());
    EXPECT_EQ(fs.opens, 4);
    // Pauses fall between attempts, so four opens have three, with none after the last.
    EXPECT_EQ(fs.pauses, (std::vector{5ms, 5ms, 5ms}));
}

TEST_F(SnapshotFiles, TheLastAttemptDecides) {
    put_file(peer_file(), "{");
    RecordingFileSystem fs;
    // The callback gets the number of the open, counted from 1. Three attempts meet the broken
    // text and the fourth finds no file, so the result is an empty snapshot and not the earlier
    // parse error.
    fs.before_open = [&](int count) {
        if (count == 4) std::filesystem::remove(peer_file());
    };
    EXPECT_TRUE(read_snapshot("prowlmere", fs).entries.empty());

    // Broken three times, then whole: the good read wins at once.
    RecordingFileSystem healing;
    healing.before_open = [&](int count) {
        // Opens 1 and 2 find a cut-off text and open 3 a complete one, so there is no fourth open.
        put_file(peer_file(), count < 3 ? "{\"version\": 1," : peer_document("1", "prowlmere", kEntry));
    };
    EXPECT_EQ(read_snapshot("prowlmere", healing).entries.size(), 1u);
    EXPECT_EQ(healing.opens, 3);
}

TEST_F(SnapshotFiles, FileRules) {
    // The number of opens separates two kinds of failure. Text that might be half written is tried
    // 4 times; a readable document with the wrong version or identity is refused after 1, as
    // waiting would not change it.
    struct Case {
        const char* what;
        std::string text;
        std::string failure; // the sentence, or its beginning when it ends in ": "
        int opens;
    };
    const std::string invalid = "Contact Sync data is invalid: ";
    // Version 2 is a valid number that is not supported and fails at once, while 256, 1.5 and -1
    // count as malformed and are retried. The version is judged before the identity: version 2
    // with a wrong appId reports the version.
    const std::vector<Case> cases{
        {"an empty file", "", invalid, 4},
        {"white space only", " \n ", invalid, 4},
        {"version 2", peer_document("2", "prowlmere"),
         "Contact Sync snapshot for prowlmere uses an unsupported version.", 1},
        {"version 2 of another product", peer_document("2", "Prowlmere"),
         "Contact Sync snapshot for prowlmere uses an unsupported version.", 1},
        {"version 256", peer_document("256", "prowlmere"), invalid, 4},
        {"version 1.5", peer_document("1.5", "prowlmere"), invalid, 4},
        {"version -1", peer_document("-1", "prowlmere"), invalid, 4},
        {"appId in another case", peer_document("1", "Prowlmere"),
         "Contact Sync snapshot for prowlmere has an invalid application identity.", 1},
        {"a byte-order mark", "\xEF\xBB\xBF" + peer_document("1", "prowlmere"), invalid, 4},
        {"text after the object", peer_document("1", "prowlmere") + " {}", invalid, 4},
        {"syncId twice", peer_document("1", "prowlmere", R"({"syncId": "a", "syncId": "b"})"), invalid, 4},
        {"localId null", peer_document("1", "prowlmere", std::string(kEntry).replace(kEntry.find(R"("1")"), 3, "null")),
         invalid, 4},
        {"updatedAt 1.5", peer_document("1", "prowlmere", std::string(kEntry).replace(kEntry.find("-9"), 2, "1.5")),
         invalid, 4},
        {"state in capitals",
         peer_document("1", "prowlmere", std::string(kEntry).replace(kEntry.find(R"("deleted")"), 9, R"("Deleted")")),
         invalid, 4},
        {"entries missing", R"({"version": 1, "appId": "prowlmere"})", invalid, 4},
        {"a document that is an array", "[]", invalid, 4},
    };
    for (const auto& c : cases) {
        put_file(peer_file(), c.text);
        // New for each case, so that the opens count from zero.
        RecordingFileSystem fs;
        const std::string failure = peer_failure(fs);
        // For an expected beginning, the sentence must also be longer than it, so that a reason
        // really follows the colon.
        if (c.failure.ends_with(": "))
            EXPECT_TRUE(failure.starts_with(c.failure) && failure.size() > c.failure.size())
                << c.what << ": " << failure;
        else
            EXPECT_EQ(failure, c.failure) << c.what;
        EXPECT_EQ(fs.opens, c.opens) << c.what;
    }
}

TEST_F(SnapshotFiles, UnknownKeysAreIgnoredAndNegativeTimesAccepted) {
    // Unknown keys are skipped with their whole nested value, both at the top level and, through
    // extra in kEntry, inside an entry.
    put_file(peer_file(),
             R"({"comment": [1, {"a": 2}], "version": 1, "appId": "prowlmere", "entries": [)" + kEntry + "]}");
    const Snapshot s = read_snapshot("prowlmere");
    ASSERT_EQ(s.entries.size(), 1u);
    EXPECT_EQ(s.entries[0].updated_at, -9);
    EXPECT_EQ(s.entries[0].state, SnapshotEntryState::deleted);
}

TEST_F(SnapshotFiles, RenameRefusedFourTimesKeepsTheTargetAndLeavesNoTemporaryFile) {
    Snapshot own;
    own.app_id = "quillstone";
    write_own_snapshot(own);
    const std::string before = file_text(snapshot_file_path("quillstone"));
    // Makes the new text differ from the old, so the comparison below would notice a replaced
    // file.
    own.entries.push_back({"1", "u", "quillstone", 1, SnapshotEntryState::active, {}});

    RecordingFileSystem fs;
    fs.rename_error = EACCES;
    try {
        write_own_snapshot(own, fs);
        ADD_FAILURE() << "written";
    } catch (const commands::UserError& e) {
        EXPECT_EQ(e.sentence(), "Permission denied");
    }
    // A refused rename follows the same pattern as reading: four attempts with three pauses
    // between them.
    EXPECT_EQ(fs.renames, 4);
    EXPECT_EQ(fs.pauses, (std::vector{5ms, 5ms, 5ms}));
    EXPECT_EQ(file_text(snapshot_file_path("quillstone")), before);
    // Counts the folder's items; the one left is the target, so the temporary file was removed
    // after the last refusal.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(snapshot_file_path("quillstone").parent_path()),
                            std::filesystem::directory_iterator()),
              1);

    // Another refusal is not retried.
    RecordingFileSystem cross;
    // EXDEV means the two paths are on different file systems, which trying again cannot change.
    cross.rename_error = EXDEV;
    EXPECT_THROW(write_own_snapshot(own, cross), commands::UserError);
    EXPECT_EQ(cross.renames, 1);
    EXPECT_TRUE(cross.pauses.empty());
}

TEST_F(SnapshotFiles, FailedWriteRemovesItsTemporaryFile) {
    Snapshot own;
    own.app_id = "quillstone";
    write_own_snapshot(own);
    const std::string before = file_text(snapshot_file_path("quillstone"));
    RecordingFileSystem full;
    // The error comes while the temporary file is being written, before a rename, so the target
    // must keep its text.
    full.write_error = ENOSPC;
    own.entries.push_back({"1", "u", "quillstone", 1, SnapshotEntryState::active, {}});
    EXPECT_THROW(write_own_snapshot(own, full), commands::UserError);
    EXPECT_EQ(file_text(snapshot_file_path("quillstone")), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(snapshot_file_path("quillstone").parent_path()),
                            std::filesystem::directory_iterator()),
              1);
    // A text that fails while it is being laid out is no more left behind than one that fails to be written.
    const TextPieces failing = [](const TextSink& sink) {
        // One piece is handed over before the exception, so the failure comes in the middle of the
        // text.
        sink("{");
        throw std::runtime_error("the old text could not be read");
    };
    // The producer's exception reaches the caller as it is, not turned into a UserError, but the
    // clean-up must happen all the same.
    EXPECT_THROW(write_sync_file(snapshot_file_path("quillstone"), failing), std::runtime_error);
    EXPECT_EQ(file_text(snapshot_file_path("quillstone")), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(snapshot_file_path("quillstone").parent_path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST_F(SnapshotFiles, HostileFilesNeitherHangNorExhaustTheReader) {
    const auto folder = peer_file().parent_path();
    std::filesystem::create_directories(folder);

    // A plain open of a pipe for reading waits until someone writes to it, so a reader that did
    // not guard against this would hang here.
    ASSERT_EQ(::mkfifo(peer_file().c_str(), 0600), 0);
    EXPECT_EQ(peer_failure(), "Contact Sync data is invalid: the file is not a regular file");
    std::filesystem::remove(peer_file());

    // The failure concerns the link itself. Following it would lead to /dev/zero, which has no
    // end.
    std::filesystem::create_symlink("/dev/zero", peer_file());
    EXPECT_EQ(peer_failure(), "Too many levels of symbolic links");
    std::filesystem::remove(peer_file());

    // A sparse file of 2 GiB is refused from its size, unread.
    put_file(peer_file(), "");
    // The size is 2'147'483'648 bytes, twice the limit. The cast matters, because 2 shifted by 30
    // does not fit in a 32-bit int.
    std::filesystem::resize_file(peer_file(), std::uintmax_t(2) << 30);
    EXPECT_EQ(peer_failure(), "Contact Sync data is invalid: the file is larger than 1 GiB");
}

TEST_F(SnapshotFiles, RefusesAFolderOthersCouldWriteTo) {
    Snapshot own;
    own.app_id = "quillstone";
    write_own_snapshot(own);
    // A folder in the middle of the path; v1 and snapshots below it stay private. The check
    // therefore has to cover the parents too, and the sentence names the folder at fault.
    const auto shared = local() / "Harnwick/ContactSync";
    ::chmod(shared.c_str(), 0777);
    const std::string sentence = "The Contact Sync folder is not private: " + shared.string();
    EXPECT_EQ(peer_failure(), sentence);
    try {
        write_own_snapshot(own);
        ADD_FAILURE() << "written";
    } catch (const commands::UserError& e) {
        EXPECT_EQ(e.sentence(), sentence);
    }
    ::chmod(shared.c_str(), 0700);

    // A link in the folder's place is refused too, whatever it points at.
    const auto snapshots = local() / "Harnwick/ContactSync/v1/snapshots";
    // The real folder is moved and keeps its private mode, so the refusal can only be due to the
    // link standing in its place.
    std::filesystem::rename(snapshots, local() / "elsewhere");
    std::filesystem::create_directory_symlink(local() / "elsewhere", snapshots);
    EXPECT_EQ(peer_failure(), "The Contact Sync folder is not private: " + snapshots.string());
}

TEST_F(SnapshotFiles, RefusesAFolderOfAnotherUser) {
    // Only root may give a folder to another user, so for other users the test is skipped, not
    // failed.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder away";
    const auto shared = local() / "Harnwick";
    std::filesystem::create_directories(shared);
    ASSERT_EQ(::chown(shared.c_str(), 65534, 65534), 0);
    // There is no snapshot below this folder, and a missing file alone would read as empty. The
    // folder check must therefore come before that result.
    EXPECT_EQ(peer_failure(), "The Contact Sync folder is not private: " + shared.string());
}

} // namespace
} // namespace quill::contactsync
