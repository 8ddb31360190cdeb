/*
 * Delivers one message over SMTP and reports either the server's final reply code or a failure
 * that names the step. smtp_send() drives a Session through connecting, TLS, EHLO, authentication,
 * envelope and data, in that fixed order, since each step relies on the state the previous one
 * left. Inside the session each problem it detects is thrown as an Abort, so the steps read as a
 * straight line, and smtp_send() turns it back into a value. Replies are put together line by line
 * by add_smtp_reply_line() and judged by expect().
 */
#include "mail/smtp_client.h"

#include <cctype>
#include <optional>

#include <openssl/evp.h>

#include "mail/smtp_greeting.h"
#include "mail/smtp_reply.h"
#include "net/line_connection.h"

namespace quill::mail {

namespace {

// Caps one line; kMaxSmtpReplyLines caps their number, so the two together bound the memory one
// reply can take.
constexpr std::size_t kMaxReplyLine = 4096;
constexpr std::chrono::milliseconds kQuitTimeout{2'000};

// Thrown inside a session and turned into the result at its edge.
struct Abort {
    SmtpFailure failure;
};

// For failures without a usable reply code, hence the 0; expect() builds the 4xx and 5xx ones
// itself.
[[noreturn]] void fail(SmtpFailureKind kind, std::string cause, std::string step, bool timed_out = false) {
    // A reply that makes no sense is only understood together with what it answered.
    if (kind == SmtpFailureKind::Response && !timed_out) cause += " (" + step + ")";
    throw Abort{SmtpFailure{kind, 0, std::move(cause), std::move(step), timed_out}};
}

[[noreturn]] void fail_net(const net::NetError& e, const std::string& step) {
    SmtpFailureKind kind = SmtpFailureKind::Network;
    switch (e.kind()) {
    case net::NetErrorKind::Connect:
        kind = SmtpFailureKind::Connection;
        break;
    case net::NetErrorKind::Tls:
        kind = SmtpFailureKind::Tls;
        break;
    case net::NetErrorKind::Protocol:
        // Leaves the step to fail(), which appends it for this kind; going through the last line
        // of this function would name it twice. fail() does not return, so nothing falls into the
        // next case.
        fail(SmtpFailureKind::Response, e.what(), step);
    case net::NetErrorKind::Io:
    case net::NetErrorKind::Closed:
        break;
    }
    fail(kind, std::string(e.what()) + " (" + step + ")", step, e.timed_out());
}

std::string base64(std::string_view bytes) {
    // EVP_EncodeBlock writes four characters for every three bytes begun and then a NUL, which
    // needs the extra byte: 5 bytes take 8 + 1. It returns the count without the NUL, and the
    // resize cuts that off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Serves one run() only. open() must come first, since it sets conn_, which the other steps use
// unchecked, and fills extensions_, which authenticate() reads. The settings are held by reference
// and have to outlive the session.
class Session {
  public:
    Session(const SmtpSettings& settings) : settings_(settings) {}

    int run(const SmtpEnvelope& envelope, std::string_view message) {
        open();
        authenticate();
        command("MAIL FROM:<" + envelope.from + ">", "MAIL FROM", {250});
        // One refused recipient ends the session before DATA, so the message goes to all of them
        // or to none.
        for (const auto& rcpt : envelope.recipients)
            command("RCPT TO:<" + rcpt + ">", "RCPT TO", {250, 251});
        command("DATA", "DATA", {354});
        // Not sent through command(), which refuses line breaks and would add one; dot_stuff()
        // already supplies the end of the data.
        write(dot_stuff(message), "message data");
        int code = expect(read_reply("message data"), "message data", {250});
        // Comes after the code is known and swallows its own errors, so a connection lost here
        // cannot turn an accepted message into a failure that the caller might send again.
        quit();
        return code;
    }

    // Say goodbye, ignoring how that goes: the outcome is already decided, so a server that never answers
    // QUIT holds the thread only briefly.
    void quit() {
        if (!conn_) return;
        try {
            // The smaller of the two, so a configured 30 s becomes 2 s while a configured 500 ms
            // stays.
            conn_->set_timeout(std::min<std::chrono::milliseconds>(settings_.timeout, kQuitTimeout));
            conn_->write_all("QUIT\r\n");
            read_reply("QUIT");
        } catch (...) {
        }
        conn_.reset();
    }

  private:
    const SmtpSettings& settings_;
    std::optional<net::LineConnection> conn_;
    std::vector<std::string> extensions_; // the EHLO keywords with their parameters, upper-cased

    void open() {
        try {
            conn_.emplace(net::LineConnection::connect(settings_.host, settings_.port, settings_.timeout));
        } catch (const net::NetError& e) {
            fail_net(e, "connect");
        }
        // A named account password must never cross the network in clear.
        if (settings_.security == SmtpSecurity::None && !settings_.username.empty() && !conn_->peer_is_loopback())
            refuse_unencrypted();
        // Here TLS comes before the greeting, which the server sends only inside the encrypted
        // channel; with STARTTLS the greeting and a first EHLO are still in clear.
        if (settings_.security == SmtpSecurity::ImplicitTls) start_tls();
        expect(read_reply("greeting"), "greeting", {220});
        ehlo();
        if (settings_.security == SmtpSecurity::StartTls) {
            // Stops instead of carrying on unencrypted, so neither password nor message is sent
            // without the TLS that was asked for.
            if (!has_extension("STARTTLS")) fail(SmtpFailureKind::Tls, "the server does not offer STARTTLS", "EHLO");
            command("STARTTLS", "STARTTLS", {220});
            start_tls();
            // What the server announced before TLS no longer counts (RFC 3207), and many servers
            // offer AUTH only now. ehlo() replaces the earlier list.
            ehlo();
        }
    }

    [[noreturn]] void refuse_unencrypted() {
        conn_.reset();
        fail(SmtpFailureKind::Unencrypted,
             "the password would travel unencrypted to " + settings_.host +
                 "; choose security \"ssl\", \"tls\" or \"starttls\" for a server other than this computer",
             "AUTH");
    }

    void start_tls() {
        try {
            conn_->start_tls(settings_.host);
        } catch (const net::NetError& e) {
            fail_net(e, "TLS handshake");
        }
    }

    void ehlo() {
        SmtpReply reply = read_after("EHLO " + smtp_greeting_name(conn_->local_address()), "EHLO");
        expect(reply, "EHLO", {250});
        extensions_.clear();
        // Starts at 1 because the first line carries the server's name and greeting.
        // "250-mx.example.org", "250-STARTTLS", "250 AUTH PLAIN LOGIN" leave "STARTTLS" and "AUTH
        // PLAIN LOGIN". Upper case makes the later comparisons independent of how the server
        // spells them.
        for (std::size_t i = 1; i < reply.lines.size(); ++i)
            extensions_.push_back(upper(reply.lines[i]));
    }

    bool has_extension(const std::string& keyword) const {
        for (const auto& e : extensions_) {
            // The blank keeps a longer keyword that merely begins the same way from matching.
            if (e == keyword || e.rfind(keyword + " ", 0) == 0) return true;
        }
        return false;
    }

    void authenticate() {
        auto mechs = auth_mechanisms(extensions_);
        // An anonymous relay: nothing to prove and nothing offered.
        if (settings_.username.empty() && mechs.empty()) return;
        auto offers = [&](const char* m) { return std::find(mechs.begin(), mechs.end(), m) != mechs.end(); };
        // Also reached with a user name set and no AUTH announced: the message is then not sent
        // without logging in.
        if (!offers("PLAIN") && !offers("LOGIN"))
            fail(SmtpFailureKind::Internal, "No compatible authentication mechanism was found", "AUTH");
        // open() has already turned away a named account; this catches an empty user name when the
        // server offers AUTH.
        if (settings_.security == SmtpSecurity::None && !conn_->peer_is_loopback()) refuse_unencrypted();
        const std::string& user = settings_.username;
        const std::string& pass = settings_.password;
        // PLAIN separates its fields with NUL: one inside either would shift what the server reads as which.
        if (user.find('\0') != std::string::npos || pass.find('\0') != std::string::npos)
            fail(SmtpFailureKind::Internal, "the user name or password holds a NUL character", "AUTH");
        if (offers("PLAIN")) {
            // The leading NUL leaves the authorization identity empty, so the server derives it
            // from the user name. The NULs are added as characters because a "\0" literal would
            // append nothing. "ann" with "pw" makes 7 bytes, sent as 12 characters.
            command("AUTH PLAIN " + base64(std::string(1, '\0') + user + '\0' + pass), "AUTH", {235});
            return;
        }
        // LOGIN asks twice with 334, first for the name, then for the password; the wording of the
        // prompts is not looked at, only their order counts.
        command("AUTH LOGIN", "AUTH", {334});
        command(base64(user), "AUTH", {334});
        command(base64(pass), "AUTH", {235});
    }

    void write(const std::string& data, const std::string& step) {
        try {
            conn_->write_all(data);
        } catch (const net::NetError& e) {
            fail_net(e, step);
        }
    }

    SmtpReply read_after(const std::string& line, const std::string& step) {
        // Checked before anything is written: a CR or LF inside an address would end the command
        // early and make the server read the rest as another one. The explicit length of 3 is what
        // gets the NUL into the set.
        if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            fail(SmtpFailureKind::Internal, "a command would contain a line break", step);
        write(line + "\r\n", step);
        return read_reply(step);
    }

    int command(const std::string& line, const std::string& step, std::initializer_list<int> accepted) {
        return expect(read_after(line, step), step, accepted);
    }

    SmtpReply read_reply(const std::string& step) {
        SmtpReply reply;
        for (;;) {
            std::string line;
            try {
                line = conn_->read_line(kMaxReplyLine);
            } catch (const net::NetError& e) {
                fail_net(e, step);
            }
            try {
                // False means a continuation line, so reading goes on until the line that closes
                // the reply.
                if (add_smtp_reply_line(reply, line)) return reply;
            } catch (const SmtpReplyError& e) {
                fail(SmtpFailureKind::Response, e.what(), step);
            }
        }
    }

    int expect(const SmtpReply& reply, const std::string& step, std::initializer_list<int> accepted) {
        for (int code : accepted) {
            if (reply.code == code) return code;
        }
        // Accepted codes are already gone. 450 becomes Transient and 550 Permanent, both with the
        // server's words; a 250 where DATA wants 354 is a Response failure. add_smtp_reply_line()
        // lets no code above 559 through, so 500 and up really means 5xx.
        if (reply.code >= 400) {
            SmtpFailureKind kind = reply.code >= 500 ? SmtpFailureKind::Permanent : SmtpFailureKind::Transient;
            throw Abort{SmtpFailure{kind, reply.code, sanitize_server_text(reply.text()), step, false}};
        }
        fail(SmtpFailureKind::Response,
             "unexpected reply " + std::to_string(reply.code) + ": " + sanitize_server_text(reply.text()), step);
    }
};

} // namespace

std::string SmtpFailure::description() const {
    std::string head;
    switch (kind) {
    case SmtpFailureKind::Transient:
        head = "transient error (" + std::to_string(code) + ")";
        break;
    case SmtpFailureKind::Permanent:
        head = "permanent error (" + std::to_string(code) + ")";
        break;
    case SmtpFailureKind::Response:
        head = "response error";
        break;
    case SmtpFailureKind::Internal:
        head = "internal client error";
        break;
    case SmtpFailureKind::Connection:
        head = "Connection error";
        break;
    case SmtpFailureKind::Network:
        head = "network error";
        break;
    case SmtpFailureKind::Tls:
        head = "tls error";
        break;
    case SmtpFailureKind::Unencrypted:
        // Already a complete sentence for the user, so it gets no heading.
        return cause;
    }
    return cause.empty() ? head : head + ": " + cause;
}

bool SmtpFailure::retryable() const {
    // Looked at before the kind, so a TLS handshake that timed out may be tried again although
    // other TLS failures may not.
    if (timed_out) return true;
    switch (kind) {
    case SmtpFailureKind::Transient:
    case SmtpFailureKind::Connection:
    case SmtpFailureKind::Network:
        return true;
    default:
        return false;
    }
}

std::variant<SmtpAccepted, SmtpFailure> smtp_send(const SmtpSettings& settings, const SmtpEnvelope& envelope,
                                                  std::string_view message) {
    // Declared outside the try block so that the handler can still say QUIT on it.
    Session session(settings);
    try {
        return SmtpAccepted{session.run(envelope, message)};
    } catch (Abort& abort) {
        // After a 4xx or 5xx both sides are still in step and a QUIT makes sense. After the other
        // kinds the connection may be broken or out of step, so it is simply dropped with the
        // session.
        if (abort.failure.kind == SmtpFailureKind::Transient || abort.failure.kind == SmtpFailureKind::Permanent)
            session.quit();
        return std::move(abort.failure);
    }
}

// Accepts LF, CR and CRLF as line ends: "a\n.b" becomes "a\r\n..b\r\n.\r\n". An empty message
// gives just the closing ".\r\n".
std::string dot_stuff(std::string_view message) {
    std::string out;
    out.reserve(message.size() + message.size() / 64 + 8);
    bool line_start = true;
    for (std::size_t i = 0; i < message.size(); ++i) {
        char c = message[i];
        if (line_start && c == '.') out.push_back('.');
        line_start = false;
        if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue; // written with the LF
        if (c == '\n' || c == '\r') {
            out += "\r\n";
            line_start = true;
            continue;
        }
        out.push_back(c);
    }
    // Only an unfinished last line gets a line end, so a message that already has one gains no
    // blank line.
    if (!line_start) out += "\r\n";
    out += ".\r\n";
    return out;
}

std::string sanitize_server_text(std::string_view text, std::size_t limit) {
    std::string out;
    for (char c : text) {
        auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up are kept, so UTF-8 text survives.
        out.push_back(u < 0x20 || u == 0x7f ? ' ' : c);
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    if (out.size() > limit) {
        out.resize(limit);
        // Do not leave half of a UTF-8 sequence behind.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
            out.pop_back();
        // With the continuation bytes gone, the lead byte goes too. A multi-byte character that
        // ends exactly at the cut is dropped as well.
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
        out += "...";
    }
    return out;
}

} // namespace quill::mail
