// Agent folders imported as agents: the folder's refusals, which files become knowledge or attachments, links,
// the walk's limits and the undo of a failed import, with folders made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "autoreply/agent_folder_walk.h"
#include "autoreply/commands.h"
#include "autoreply_fixture.h"

namespace quill::autoreply {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Taken = std::set<std::pair<std::string, std::string>>; // display name, kind

class AgentFolderImportTest : public AutoReplyDatabaseTest {
  protected:
    void SetUp() override {
        AutoReplyDatabaseTest::SetUp();
        register_commands(table_);
    }
    // Writes `bytes` at `relative` below the agent folder, making the folders on the way.
    fs::path put(const std::string& relative, const std::string& bytes = "Some text.") {
        const fs::path path = agent_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    json import(const fs::path& folder) { return run_json("import_auto_reply_agent_folder", {{"folderPath", folder}}); }
    std::string refusal(const fs::path& folder) {
        return failure_of("import_auto_reply_agent_folder", {{"folderPath", folder.string()}});
    }
    static Taken taken(const json& agent) {
        Taken out;
        for (const auto& r : agent["resources"])
            out.emplace(r["displayName"].get<std::string>(), r["kind"].get<std::string>());
        return out;
    }

    testing::TempFolder outside_{"outside"};
    fs::path agent_ = outside_ / "support-bot";
};

TEST_F(AgentFolderImportTest, FoldersWithoutAUsableAgentFileAreRefusedAndRecordNothing) {
    const fs::path empty = outside_ / "empty";
    fs::create_directories(empty / "sub");
    std::ofstream(empty / "sub" / "agent.md") << "Nested only";
    auto folder_with = [&](const std::string& name, const std::string& text) {
        const fs::path folder = outside_ / name;
        fs::create_directories(folder);
        std::ofstream(folder / "agent.md", std::ios::binary) << text;
        return folder;
    };
    std::ofstream(outside_ / "secret.md") << "Not for the agent";
    const fs::path linked = outside_ / "linked";
    fs::create_directories(linked);
    fs::create_symlink(outside_ / "secret.md", linked / "agent.md");
    const std::string kTopLevel = "The selected folder must contain agent.md at its top level.";
    const std::string kTooLong = "agent.md must be 100,000 characters or fewer.";
    const std::vector<std::pair<fs::path, std::string>> cases = {
        {outside_ / "missing", "Select a folder that contains agent.md."},
        {folder_with("file-not-folder", "x") / "agent.md", "Select a folder that contains agent.md."},
        {empty, kTopLevel},
        {linked, kTopLevel},
        {folder_with("blank", "\n\n  \n\t\n"), "agent.md is empty."},
        {folder_with("latin1", "Caf\xe9 hours"), "Unable to read agent.md: the file is not valid UTF-8 text."},
        {folder_with("long", std::string(99999, 'a') + "\n\n"), kTooLong},
        // Four-byte characters fill the bounded read exactly; one character more is still seen as too many.
        {folder_with(
             "wide", "a" +
                         [] {
                             std::string s;
                             for (int i = 0; i < 100000; ++i)
                                 s += "\xF0\x9F\x98\x80";
                             return s;
                         }()),
         kTooLong},
        {folder_with("huge", std::string(3 * 1024 * 1024, 'x')), kTooLong},
    };
    for (const auto& [folder, sentence] : cases)
        EXPECT_EQ(refusal(folder), sentence) << folder;
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_agents"), 0);
}

TEST_F(AgentFolderImportTest, AnAgentOfExactlyTheLimitIsNamedAfterItsFolderWithItsPromptTrimmed) {
    const std::string prompt = "  \n" + std::string(99996, 'p') + "\n";
    put("agent.md", prompt);
    const json agent = import(agent_.string() + "/ ");
    EXPECT_EQ(agent["name"], "support-bot");
    EXPECT_EQ(agent["description"], "Imported from an agent folder");
    EXPECT_EQ(agent["prompt"], std::string(99996, 'p'));
    EXPECT_EQ(agent["sourceFolder"], agent_.string() + "/");
    EXPECT_EQ(agent["defaultLanguage"], "en");
    EXPECT_EQ(agent["contextMessages"], 8);
    EXPECT_EQ(agent["enabled"], true);
    EXPECT_TRUE(agent["resources"].empty());
}

TEST_F(AgentFolderImportTest, TheWalkTakesKnowledgeAndAttachmentsAndScreensOutCredentials) {
    put("agent.md", "Help customers.");
    put("notes/FAQ.MD", "Opening hours");
    put("secrets/notes.md", "Folder names are not screened");
    put("attachments/readme.txt", "Text stays knowledge");
    put("attachments/brochure.pdf", "%PDF");
    put("Deep/ATTACHMENTS/prices.csv", "a,b");
    put("brochure.pdf", "%PDF elsewhere");
    put("eight/2/3/4/5/6/7/8/deep.md", "Depth eight");
    put("nine/2/3/4/5/6/7/8/9/deeper.md", "Depth nine");
    put("node_modules/lib.md", "dependency");
    put(".git/HEAD.md", "git");
    put("Build/out.md", "build output");
    put(".hidden/kept.md", "Dot names are walked");
    put("package-lock.json", "{}");
    put("latin1.txt", "caf\xe9");
    put("big.md", std::string(512 * 1024 + 1, 'b'));
    put("limit.md", std::string(512 * 1024, 'l'));
    put("sub/agent.md", "a second agent file");
    const std::vector<std::string> screened_names = {
        "docs/secret-plan.md", ".env.local",           "config/credentials.json",      "my_password.txt",
        "private-key.txt",     "attachments/id_rsa",   "attachments/id_ed25519",       "attachments/.netrc",
        "attachments/.npmrc",  "attachments/.pgpass",  "attachments/.git-credentials", "attachments/server.PEM",
        "attachments/tls.key", "attachments/cert.p12", "attachments/cert.pfx",         "attachments/vault.kdbx"};
    for (const auto& name : screened_names)
        put(name, "harmless");
    const std::vector<std::string> screened_texts = {"config api_key=abc",
                                                     "API-KEY = abc",
                                                     "apikey: abc",
                                                     "secret_key\t=abc",
                                                     "Password : hunter2",
                                                     "token=abc",
                                                     "-----BEGIN PRIVATE KEY-----",
                                                     "-----BEGIN RSA PRIVATE KEY-----"};
    for (std::size_t i = 0; i < screened_texts.size(); ++i)
        put("texts/t" + std::to_string(i) + ".md", "Intro\n" + screened_texts[i] + "\n");
    put("texts/plain.md", "The api key lives in the settings; a token of thanks.");

    EXPECT_EQ(taken(import(agent_)), (Taken{{"FAQ.MD", "knowledge"},
                                            {"notes.md", "knowledge"},
                                            {"readme.txt", "knowledge"},
                                            {"brochure.pdf", "attachment"},
                                            {"prices.csv", "attachment"},
                                            {"deep.md", "knowledge"},
                                            {"kept.md", "knowledge"},
                                            {"limit.md", "knowledge"},
                                            {"plain.md", "knowledge"}}));
}

TEST_F(AgentFolderImportTest, LinksAreFollowedOnlyInsideTheSelectedFolder) {
    put("agent.md", "Help customers.");
    put("material/guide.md", "Inside");
    put("material/leaflet.pdf", "%PDF inside");
    fs::create_directories(agent_ / "attachments");
    fs::create_symlink(agent_ / "material" / "leaflet.pdf", agent_ / "attachments" / "leaflet.pdf");
    fs::create_symlink(agent_ / "material", agent_ / "linked-material");
    fs::create_symlink(agent_, agent_ / "material" / "back-to-top");
    // Outside: a key folder and a document, and the whole disk.
    fs::create_directories(outside_ / "ssh");
    std::ofstream(outside_ / "ssh" / "deploy") << "key material";
    std::ofstream(outside_ / "ssh" / "notes.md") << "outside notes";
    fs::create_symlink(outside_ / "ssh", agent_ / "attachments" / "keys");
    fs::create_symlink(outside_ / "ssh" / "notes.md", agent_ / "notes.md");
    fs::create_symlink("/", agent_ / "disk");

    // Each folder is walked once however many links lead to it.
    EXPECT_EQ(taken(import(agent_)), (Taken{{"guide.md", "knowledge"}, {"leaflet.pdf", "attachment"}}));
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_resources"), 2);
}

TEST_F(AgentFolderImportTest, TheWalkStopsAtTwoHundredFiftyFilesAndTenThousandEntries) {
    put("agent.md", "Help customers.");
    for (int i = 0; i < 300; ++i)
        put("notes/n" + std::to_string(i) + ".md", "note " + std::to_string(i));
    EXPECT_EQ(import(agent_)["resources"].size(), 250u);

    const fs::path crowded = outside_ / "crowded";
    fs::create_directories(crowded);
    for (int i = 0; i < 10050; ++i)
        std::ofstream(crowded / ("f" + std::to_string(i) + ".bin"));
    AgentFolderWalk walk = start_agent_folder_walk(crowded);
    collect_agent_folder_files(crowded, 0, walk);
    EXPECT_EQ(walk.entries_seen, kMaxAgentFolderEntries);
}

TEST_F(AgentFolderImportTest, AFileThatFailsItsImportUndoesTheAgentAndEveryResource) {
    put("agent.md", "Help customers.");
    for (int i = 0; i < 5; ++i)
        put("notes/n" + std::to_string(i) + ".md", "note");
    const fs::path big = put("attachments/video.mp4", "");
    fs::resize_file(big, 20u * 1024 * 1024 + 1);
    EXPECT_EQ(refusal(agent_), "The selected attachment file is too large.");
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_agents"), 0);
    EXPECT_EQ(number("SELECT count(*) FROM auto_reply_resources"), 0);
    const fs::path storage = folder_.path() / "auto-reply";
    EXPECT_TRUE(!fs::exists(storage) || fs::is_empty(storage));
}

} // namespace
} // namespace quill::autoreply
