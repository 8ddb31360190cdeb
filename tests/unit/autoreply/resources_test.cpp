// The managed copies of agents' and rules' files: import, listing, loading for a reply and deletion, with fixture
// files made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "autoreply/commands.h"
#include "autoreply/resources.h"
#include "autoreply_fixture.h"
#include "core/text.h"
#include "mail/base64.h"

namespace quill::autoreply {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// 2026-03-01T10:20:30.123456Z, the same microsecond for every import.
const core::Clock kFixedClock{[] { return core::Moment(std::chrono::microseconds(1772360430123456)); },
                              [](std::chrono::milliseconds) {}};

// Chosen files are written to files_, while the managed copies land below folder_ in
// "auto-reply/<owner type>-<owner id>", so a test can tell the source from the copy. import()
// calls the function directly with the fixed clock, which makes stored names predictable and lets
// them collide; add_refusal() goes through the command instead. Owner 3 of type "rule" is the
// default of the helpers.
class ResourcesTest : public AutoReplyDatabaseTest {
  protected:
    void SetUp() override {
        AutoReplyDatabaseTest::SetUp();
        register_commands(table_);
    }
    // Binary mode writes the bytes unchanged, which the size and UTF-8 cases depend on. The stream
    // is a temporary, closed at the end of its statement, so the file is complete when the path is
    // returned. Using a name twice overwrites the first file.
    fs::path file(const std::string& name, const std::string& bytes) {
        const fs::path path = files_ / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    records::AutoReplyResource import(const fs::path& path, const std::string& kind = "attachment",
                                      const std::string& owner_type = "rule", std::int64_t owner = 3) {
        return import_auto_reply_resource_file(state_->database_path, owner_type, owner, path.string(), kind,
                                               kFixedClock);
    }
    std::string add_refusal(const std::string& owner_type, const fs::path& path, const std::string& kind) {
        return failure_of("add_auto_reply_resource",
                          {{"ownerType", owner_type}, {"ownerId", 3}, {"filePath", path.string()}, {"kind", kind}});
    }
    fs::path owner_folder(const std::string& name = "rule-3") { return folder_.path() / "auto-reply" / name; }
    // An owner folder that was never created counts as empty. The names are sorted because
    // directory iteration has no defined order.
    std::vector<std::string> copies(const std::string& name = "rule-3") {
        std::vector<std::string> out;
        if (fs::exists(owner_folder(name)))
            for (const auto& entry : fs::directory_iterator(owner_folder(name)))
                out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string stored_path(std::int64_t id) {
        return value("SELECT stored_path FROM auto_reply_resources WHERE id = " + std::to_string(id)).value_or("");
    }
    std::vector<records::CampaignAttachmentInput> load(const std::vector<std::string>& names,
                                                       const std::vector<std::int64_t>& ids,
                                                       const std::string& owner_type = "rule") {
        return load_reply_attachments(state_->database_path, owner_type, 3, names, ids);
    }
    // The marker is no real sentence, so a load that unexpectedly succeeds shows up as a mismatch.
    // Exceptions other than UserError are not caught here and fail the test by themselves.
    std::string load_failure(const std::vector<std::string>& names, const std::vector<std::int64_t>& ids,
                             const std::string& owner_type = "rule") {
        try {
            load(names, ids, owner_type);
        } catch (const commands::UserError& e) {
            return e.sentence();
        }
        return "<no failure>";
    }

    testing::TempFolder files_{"chosen"};
};

TEST_F(ResourcesTest, ImportCopiesPrivatelyAndTwoImportsInOneMicrosecondKeepTwoFiles) {
    const fs::path faq = file("faq.md", "Opening hours: 9 to 5");
    // Owner type, path and kind carry outer blanks that must be trimmed before they are checked or
    // used. The text is 21 bytes long, hence sizeBytes.
    const auto first = run_json(
        "add_auto_reply_resource",
        {{"ownerType", " agent "}, {"ownerId", 12}, {"filePath", faq.string() + " "}, {"kind", "knowledge\t"}});
    EXPECT_EQ(first, json({{"id", 1},
                           {"ownerType", "agent"},
                           {"ownerId", 12},
                           {"kind", "knowledge"},
                           {"displayName", "faq.md"},
                           {"sizeBytes", 21},
                           {"enabled", true}}));
    const auto a = import(faq, "knowledge", "agent", 12);
    const auto b = import(faq, "knowledge", "agent", 12);
    // Three copies: one from the command above and two from import(). The command's copy has a
    // different time in its name, so the first fixed-clock import still finds its plain name free.
    EXPECT_EQ(copies("agent-12").size(), 3u);
    EXPECT_EQ(stored_path(a.id), (owner_folder("agent-12") / "1772360430123456-faq.md").string());
    // The second import has the same microsecond and file name, so "-2" goes between the two.
    // Without it the copy would overwrite the first, and two rows would share one file.
    EXPECT_EQ(stored_path(b.id), (owner_folder("agent-12") / "1772360430123456-2-faq.md").string());
    struct stat info {};
    ASSERT_EQ(::stat(stored_path(b.id).c_str(), &info), 0);
    // The mask strips the file type bits that st_mode also holds. Copies are readable and writable
    // by their owner alone, and both folder levels can be entered by the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    for (const auto& folder : {folder_.path() / "auto-reply", owner_folder("agent-12")}) {
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

TEST_F(ResourcesTest, RefusedFilesLeaveNoRowAndNoCopy) {
    const fs::path ok = file("ok.txt", "fine");
    // A pipe exists but is not a regular file. An ordinary open for reading would wait for a
    // writer, so the refusal has to come without one.
    const fs::path fifo = files_ / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string kInvalid = "Select a valid auto-reply resource file.";
    const std::string kName = "The selected file has an invalid name.";
    struct Case {
        std::string owner_type;
        fs::path path;
        std::string kind;
        std::string sentence;
    };
    // Owner type and kind are compared with case, so "Agent" and "Attachment" fail. A newline, a
    // control byte or invalid UTF-8 in the name gets the sentence about names. The PDF passes as a
    // name but not as knowledge: its byte e2 opens a three-byte character, and e3 cannot continue
    // it. The last file is a single byte over the limit.
    const std::vector<Case> cases = {
        {"Agent", ok, "attachment", kInvalid},
        {"rule", ok, "Attachment", kInvalid},
        {"rule", files_.path(), "attachment", kInvalid},
        {"rule", fifo, "attachment", kInvalid},
        {"rule", files_ / "missing.txt", "attachment", kInvalid},
        {"rule", file("line\nfeed.txt", "x"), "attachment", kName},
        {"rule", file("bell\x07.txt", "x"), "knowledge", kName},
        {"rule", file("\xff\xfe.txt", "x"), "attachment", kName},
        {"rule", file("scan.pdf", "%PDF-1.7\n\xe2\xe3\xcf\xd3"), "knowledge",
         "The selected knowledge file must be a UTF-8 text file."},
        {"rule", file("big.md", std::string(kMaxKnowledgeBytes + 1, 'a')), "knowledge",
         "The selected knowledge file is too large."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(add_refusal(c.owner_type, c.path, c.kind), c.sentence) << c.path;
    // A C call would stop at the NUL and find the valid ok.txt, so the path has to be judged by
    // its full length.
    EXPECT_EQ(add_refusal("rule", ok.string() + std::string(1, '\0') + "x", "attachment"), kInvalid);
    // Checked once after all refusals: none of them may leave a row, or a copy in the folder of
    // rule 3.
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_resources"), 0);
    EXPECT_TRUE(copies().empty());
}

TEST_F(ResourcesTest, FilesOfExactlyTheLimitAreTakenAndSizesAreTheBytesCopied) {
    // Both limits are inclusive: a file of exactly the limit passes and one more byte is refused.
    // The attachment consists of NUL bytes, which shows that the text check applies to knowledge
    // files and not to attachments.
    const auto knowledge = import(file("limit.md", std::string(kMaxKnowledgeBytes, 'k')), "knowledge");
    EXPECT_EQ(knowledge.size_bytes, static_cast<std::int64_t>(kMaxKnowledgeBytes));
    const auto attachment = import(file("limit.bin", std::string(kMaxResourceAttachmentBytes, '\0')));
    EXPECT_EQ(fs::file_size(stored_path(attachment.id)), kMaxResourceAttachmentBytes);
    EXPECT_EQ(add_refusal("rule", file("over.bin", std::string(kMaxResourceAttachmentBytes + 1, 'x')), "attachment"),
              "The selected attachment file is too large.");
}

TEST_F(ResourcesTest, ALongNameIsStoredShortenedWithItsExtensionAndShownWhole) {
    // 200 letters, 23 two-byte characters and the extension give 200 + 46 + 4 = 250 bytes. That is
    // a legal name by itself, but the 16-digit time and its hyphen would make it 267, past the 255
    // bytes a file name may have.
    std::string name(200, 'n');
    for (int i = 0; i < 23; ++i)
        name += "\xc3\xa9"; // é, two bytes that a cut must not split
    name += ".pdf";
    ASSERT_EQ(name.size(), 250u);
    const auto r = import(file(name, "%PDF"));
    EXPECT_EQ(r.display_name, name);
    const std::string stored = fs::path(stored_path(r.id)).filename().string();
    EXPECT_LE(stored.size(), 255u);
    EXPECT_TRUE(stored.ends_with(".pdf")) << stored;
    EXPECT_TRUE(text::is_valid_utf8(stored));
    // The loaded attachment carries the display name, so the shortening of the stored name does
    // not reach the recipient.
    const auto loaded = load({}, {r.id});
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].filename, name);
    EXPECT_EQ(loaded[0].content_type, "application/pdf");
}

TEST_F(ResourcesTest, ACopyWhoseRowCannotBeSavedIsRemoved) {
    // The trigger lets every check of the file pass and fails only the insert. A copy left behind
    // then would have no row pointing to it. The trigger's own message ends the sentence shown to
    // the user.
    sql("CREATE TRIGGER refuse BEFORE INSERT ON auto_reply_resources BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_EQ(add_refusal("rule", file("a.txt", "x"), "attachment"), "Unable to save the auto-reply resource: refused");
    EXPECT_TRUE(copies().empty());
}

TEST_F(ResourcesTest, ListingIsByKindThenNameInBinaryOrder) {
    import(file("faq.md", "q"), "knowledge");
    import(file("alpha.pdf", "a"));
    import(file("Zeta.pdf", "z"));
    import(file("other.pdf", "o"), "attachment", "agent", 3);
    std::vector<std::string> names;
    for (const auto& r : list_auto_reply_resources(state_->database_path, "rule", 3))
        names.push_back(r.display_name);
    // "attachment" sorts before "knowledge", and within a kind "Z" comes before "a" by byte value.
    // The agent's file has the same owner id, 3, but another owner type, so it is not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta.pdf", "alpha.pdf", "faq.md"}));
}

TEST_F(ResourcesTest, LoadingAReplysAttachments) {
    const auto price = import(file("price list.pdf", "price bytes"));
    const auto photo = import(file("photo.JPG", "jpg"));
    const auto archive = import(file("data.tar.gz", "gz"));
    const auto knowledge = import(file("faq.md", "q"), "knowledge");
    const auto disabled = import(file("old.pdf", "old"));
    sql("UPDATE auto_reply_resources SET enabled = 0 WHERE id = " + std::to_string(disabled.id));
    import(file("terms.pdf", "one"), "attachment", "agent", 3);
    import(file("terms.pdf", "two"), "attachment", "agent", 3);

    EXPECT_TRUE(load({}, {}).empty());
    // Names match without regard to case, and two spellings of one file give one attachment, not
    // two.
    const auto by_name = load({"PRICE LIST.PDF", "price list.pdf"}, {});
    ASSERT_EQ(by_name.size(), 1u);
    EXPECT_EQ(by_name[0].filename, "price list.pdf");
    EXPECT_EQ(by_name[0].content_type, "application/pdf");
    EXPECT_EQ(by_name[0].base64_data, mail::encode_base64("price bytes"));
    EXPECT_EQ(mail::decode_base64(by_name[0].base64_data).bytes, "price bytes");

    // An id given twice is loaded once. The result is sorted here so that the test does not depend
    // on the order of loading: "data.tar.gz" comes first, with the general type, then "photo.JPG",
    // whose upper-case extension is still recognised.
    auto by_id = load({}, {photo.id, archive.id, photo.id});
    ASSERT_EQ(by_id.size(), 2u);
    std::sort(by_id.begin(), by_id.end(), [](const auto& x, const auto& y) { return x.filename < y.filename; });
    EXPECT_EQ(by_id[0].content_type, "application/octet-stream");
    EXPECT_EQ(by_id[1].content_type, "image/jpeg");

    const std::string kRuleMissing = "One or more rule attachments are missing or unavailable.";
    // One unusable id fails the whole load, although the price list alone would be fine. The
    // knowledge file belongs to the same rule but is not an attachment.
    EXPECT_EQ(load_failure({}, {price.id, knowledge.id}), kRuleMissing);
    EXPECT_EQ(load_failure({}, {disabled.id}), kRuleMissing);
    EXPECT_EQ(load_failure({"nothing.pdf"}, {}), "One or more AI-selected attachments are missing or unavailable.");
    // Agent 3 has two files called "terms.pdf", so the name does not say which one is meant. That
    // is refused with the same sentence as a name that matches nothing.
    EXPECT_EQ(load_failure({"terms.pdf"}, {}, "agent"),
              "One or more AI-selected attachments are missing or unavailable.");

    // Here the row is intact and enabled but its copy is gone, which gets a sentence of its own
    // that names the file.
    fs::remove(stored_path(photo.id));
    EXPECT_EQ(load_failure({}, {photo.id}), "Attachment not found in Quillstone storage: photo.JPG");
}

TEST_F(ResourcesTest, StoredPathsOutsideTheOwnersFolderAreNeitherReadNorRemoved) {
    const fs::path outside = file("secret.txt", "private");
    const auto dots = import(file("a.txt", "a"));
    const auto link = import(file("b.txt", "b"));
    const auto other_owner = import(file("c.txt", "c"), "attachment", "rule", 4);
    // The path starts with the owner's folder as text, then climbs three levels, past "auto-reply"
    // and folder_, and down into files_. Comparing prefixes without resolving the dots would
    // accept it.
    sql("UPDATE auto_reply_resources SET stored_path = '" + (owner_folder() / ".." / ".." / "..").string() + "/" +
        fs::path(files_.path()).filename().string() + "/secret.txt' WHERE id = " + std::to_string(dots.id));
    fs::remove(stored_path(link.id));
    // This path does lie in the owner's folder, but following it leads to the outside file.
    fs::create_symlink(outside, stored_path(link.id));
    // The row now claims rule 3 while its copy still lies in the folder of rule 4, so one owner's
    // row must not reach another owner's file.
    sql("UPDATE auto_reply_resources SET owner_id = 3 WHERE id = " + std::to_string(other_owner.id));

    for (const auto id : {dots.id, link.id, other_owner.id})
        EXPECT_TRUE(load_failure({}, {id}).starts_with("Attachment not found in Quillstone storage: ")) << id;
    // Both paths are read now because the deletions below remove the rows that hold them.
    const std::string other_copy = stored_path(other_owner.id);
    const std::string link_path = stored_path(link.id);
    // Deletion still succeeds for such rows: the row goes, and the file it points to stays.
    for (const auto id : {dots.id, link.id, other_owner.id})
        EXPECT_EQ(run("delete_auto_reply_resource", {{"resourceId", id}}), "null");
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_resources"), 0);
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(link_path)) << "the link itself is left alone";
    EXPECT_TRUE(fs::exists(other_copy));
}

TEST_F(ResourcesTest, DeletingARuleAttachmentRewritesTheRulesSelection) {
    const auto kept = import(file("kept.pdf", "k"));
    const auto gone = import(file("gone.pdf", "g"));
    // The list reads gone, kept, gone, so the rewrite has to drop both occurrences and leave the
    // other id in place.
    sql("INSERT INTO auto_reply_rules (id, name, attachment_resource_ids_json, updated_at) VALUES (3, 'R', '[" +
        std::to_string(gone.id) + "," + std::to_string(kept.id) + "," + std::to_string(gone.id) +
        "]', '2020-01-01 00:00:00')");
    const std::string copy = stored_path(gone.id);
    fs::remove(copy); // removed by hand: the deletion still succeeds
    EXPECT_EQ(run("delete_auto_reply_resource", {{"resourceId", gone.id}}), "null");
    EXPECT_EQ(value("SELECT attachment_resource_ids_json FROM auto_reply_rules"), "[" + std::to_string(kept.id) + "]");
    EXPECT_NE(value("SELECT updated_at FROM auto_reply_rules"), "2020-01-01 00:00:00");

    // A selection that cannot be parsed does not block the deletion; it is replaced by an empty
    // list, and the copy is removed as usual.
    sql("UPDATE auto_reply_rules SET attachment_resource_ids_json = 'not json'");
    const std::string kept_copy = stored_path(kept.id);
    EXPECT_EQ(run("delete_auto_reply_resource", {{"resourceId", kept.id}}), "null");
    EXPECT_EQ(value("SELECT attachment_resource_ids_json FROM auto_reply_rules"), "[]");
    EXPECT_FALSE(fs::exists(kept_copy));
    EXPECT_EQ(run("delete_auto_reply_resource", {{"resourceId", 999}}), "null");
}

TEST_F(ResourcesTest, AFailedDeletionStepKeepsRowListAndCopy) {
    const auto r = import(file("kept.pdf", "k"));
    sql("INSERT INTO auto_reply_rules (id, name, attachment_resource_ids_json) VALUES (3, 'R', '[" +
        std::to_string(r.id) + "]')");
    // The trigger refuses the row's deletion. The rule's list must then still name the resource
    // and the copy must still exist, or the surviving row would point to nothing.
    sql("CREATE TRIGGER refuse BEFORE DELETE ON auto_reply_resources BEGIN SELECT RAISE(ABORT, 'held'); END");
    EXPECT_EQ(failure_of("delete_auto_reply_resource", {{"resourceId", r.id}}),
              "Unable to delete the auto-reply resource: held");
    EXPECT_EQ(value("SELECT attachment_resource_ids_json FROM auto_reply_rules"), "[" + std::to_string(r.id) + "]");
    EXPECT_TRUE(fs::exists(stored_path(r.id)));
}

} // namespace
} // namespace quill::autoreply
