// Sibling documents through the program's own SMTP client to a real peer on
// loopback (scripts/test-smtp-server.py with AUTH, writing what it accepts into
// a spool folder).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "bridge/vantrell_send.h"
#include "mail/mailer.h"
#include "storage/database.h"
#include "vantrell_fixture.h"

namespace quill::bridge {
namespace {

// The peer as a child process: started with its spool, its port read from its
// first line, stopped at the end.
class SmtpPeer {
  public:
    // One pipe brings back the peer's first line, the other keeps its standard input open. The
    // constructor returns only once that line has been read, so the port is known before any mail
    // is sent.
    explicit SmtpPeer(const std::filesystem::path& spool) {
        int out[2], in[2];
        if (::pipe(out) != 0 || ::pipe(in) != 0) throw std::runtime_error("no pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(in[0], STDIN_FILENO); // it serves until its standard input ends
            ::close(out[0]);
            ::close(out[1]);
            ::close(in[0]);
            ::close(in[1]);
            ::execl("/usr/bin/python3", "python3", QUILL_SMTP_PEER, "--auth", "--spool", spool.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(in[0]);
        // Holding this write end open keeps the peer serving; closing it is the signal to stop.
        stdin_ = in[1];
        std::string line;
        char c;
        // Reads byte by byte up to the newline, and also stops if the peer ends early. The line is
        // then empty and the port stays 0, which the test checks for before going on.
        while (::read(out[0], &c, 1) == 1 && c != '\n')
            line += c;
        ::close(out[0]);
        port = line.empty() ? 0 : std::stoi(line);
    }
    // The order matters: closing the pipe ends the peer's input, and only then can waitpid return.
    // Waiting first would block for ever.
    ~SmtpPeer() {
        if (stdin_ >= 0) ::close(stdin_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    int port = 0;

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(VantrellTest, DocumentsReachARealPeerAsTheirOwnMessages) {
    const auto spool = folder_ / "spool";
    std::filesystem::create_directory(spool);
    SmtpPeer peer(spool);
    ASSERT_GT(peer.port, 0);
    // Must come before the account is read below, so that the account carries the peer's port.
    sql("UPDATE smtp_accounts SET port=" + std::to_string(peer.port));

    records::IntegrationMessage m{
        "invoice",   "INV-7",
        "7",         "client@example.test",
        "Invoice 7", "Please find it.",
        "",          {{write_pdf("inv-7.pdf", 2048).string(), "Invoice 7.pdf", "application/pdf"}}};
    records::IntegrationMessage wrong_password = m;
    auto db = storage::open_database(database_);
    const auto account = read_chosen_integration_account(db, std::nullopt).value();
    // The same message is listed twice, so two separate mails are expected in the spool, 1.eml and
    // 2.eml.
    records::IntegrationRequest request{2, "r-7", records::IntegrationAction::send, std::nullopt, {m, m}};
    mail::SmtpTransport transport;
    const auto response = send_vantrell_messages(database_, account, request, {}, transport);
    EXPECT_TRUE(response.ok) << (response.failures.empty() ? "" : response.failures[0].message);
    EXPECT_EQ(response.sent_count.value, 2u);

    const std::string first = read_file(spool / "1.eml");
    EXPECT_NE(first.find("To: client@example.test"), std::string::npos) << first.substr(0, 600);
    // The leading newline ties the search to the start of a line, so only a real header would
    // match.
    EXPECT_EQ(first.find("\nCc:"), std::string::npos);
    EXPECT_EQ(first.find("\nBcc:"), std::string::npos);
    EXPECT_NE(first.find("Invoice 7.pdf"), std::string::npos);
    EXPECT_NE(first.find("application/pdf"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(spool / "2.eml"));

    // The request and the account object stay the same; only the stored password changes, so the
    // refusal shows that sending uses the password stored at that moment.
    secrets::store_smtp_password(1, "wrong");
    const auto refused = send_vantrell_messages(database_, account, request, {}, transport);
    EXPECT_EQ(refused.sent_count.value, 0u);
    // Each message gets its own failure. The check stops the test here if the count is wrong,
    // because the next line indexes the list.
    ASSERT_EQ(refused.failures.size(), 2u);
    EXPECT_EQ(refused.failures[0].message.rfind("SMTP delivery failed: ", 0), 0u) << refused.failures[0].message;
}

} // namespace
} // namespace quill::bridge
