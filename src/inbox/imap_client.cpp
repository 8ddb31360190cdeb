/*
 * Opens a mail connection in steps and then runs commands on it, turning the server's answers into
 * UIDs and messages. connect_imap goes from TCP through encryption and greeting to LOGIN, and its
 * errors name the step that failed. Select, search and fetch share one Session and hand run_ok two
 * functions: one writes the arguments, the other picks out the responses it wants. A mailbox must
 * be selected before a search or fetch, because UIDs have meaning only within a mailbox.
 */
#include "inbox/imap_client.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "inbox/imap_error.h"
#include "inbox/imap_session.h"

namespace quill::inbox {

namespace {

// Compares without regard to case, so "\SEEN" matches "\Seen". The size test comes first because
// std::equal with three iterators would otherwise read past the end of a shorter `wanted`.
bool has_flag(const std::vector<std::string>& flags, std::string_view wanted) {
    return std::any_of(flags.begin(), flags.end(), [&](const std::string& f) {
        return f.size() == wanted.size() && std::equal(f.begin(), f.end(), wanted.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    });
}

// %g drops trailing zeros: 1500 ms becomes "1.5" and 10000 ms becomes "10".
std::string seconds(std::chrono::milliseconds d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(d.count()) / 1000.0);
    return buf;
}

std::unique_ptr<net::LineConnection> open_tcp(const ImapSettings& settings, const ImapTimeouts& timeouts) {
    // Must come before the cast to 16 bits below, which would silently turn port 65537 into port
    // 1.
    if (settings.port < 1 || settings.port > 65535)
        throw ImapError("Unable to connect to the IMAP server within " + seconds(timeouts.connect) +
                        " seconds: the port " + std::to_string(settings.port) + " is not a TCP port");
    try {
        auto line = std::make_unique<net::LineConnection>(
            net::LineConnection::connect(settings.host, static_cast<std::uint16_t>(settings.port), timeouts.connect));
        // The connect limit covers only the set-up above; from here on the line works with the I/O
        // limit.
        line->set_timeout(timeouts.io);
        return line;
    } catch (const net::NetError& e) {
        switch (e.stage()) {
        case net::ConnectStage::NoAddress:
            throw ImapError("The IMAP server did not resolve to a network address.");
        case net::ConnectStage::Resolve:
            throw ImapError("Unable to resolve the IMAP server: " + e.cause());
        default: {
            std::string cause = e.cause().empty() ? "connection failed" : e.cause();
            throw ImapError("Unable to connect to the IMAP server within " + seconds(timeouts.connect) +
                            " seconds: " + cause);
        }
        }
    }
}

// The greeting must be an untagged OK or PREAUTH; a BYE means the server turned the connection away.
void read_greeting(ImapConnection::Session& session) {
    // The two errors thrown inside the try are caught below as well, so a refusal reads "Unable to
    // read the IMAP server greeting: the server refused the connection: ..." with the server's own
    // text at the end.
    try {
        ImapResponse r = session.read();
        if (r.kind == ImapResponseKind::Untagged && r.status == "BYE")
            throw ImapError("the server refused the connection: " + r.status_text());
        if (r.kind != ImapResponseKind::Untagged || (r.status != "OK" && r.status != "PREAUTH"))
            throw ImapError("the server did not send an IMAP greeting");
    } catch (const ImapError& e) {
        throw ImapError(std::string("Unable to read the IMAP server greeting: ") + e.what());
    }
}

void start_tls(ImapConnection::Session& session, const std::string& host) {
    // Turns the network error into an ImapError, the type that both branches of secure() catch to
    // put their own sentence in front.
    try {
        session.line().start_tls(host);
    } catch (const net::NetError& e) {
        throw ImapError(e.what());
    }
}

void secure(ImapConnection::Session& session, const ImapSettings& settings) {
    // The order differs by mode. With implicit TLS the handshake comes first and the greeting
    // arrives encrypted; with STARTTLS the greeting arrives in plain text before the upgrade, and
    // the server sends no second one afterwards. Reading it at the wrong point would stall or
    // misread the stream.
    if (settings.security == "tls" || settings.security == "ssl") {
        try {
            start_tls(session, settings.host);
        } catch (const ImapError& e) {
            throw ImapError(std::string("Unable to establish IMAP TLS: ") + e.what());
        }
        read_greeting(session);
        return;
    }
    if (settings.security == "starttls") {
        read_greeting(session);
        // Never a plain LOGIN when the upgrade fails: the error ends the connection.
        try {
            session.run_ok("STARTTLS", nullptr, nullptr);
            start_tls(session, settings.host);
        } catch (const ImapError& e) {
            throw ImapError(std::string("Unable to establish IMAP STARTTLS: ") + e.what());
        }
        return;
    }
    throw ImapError("Unsupported IMAP security mode: " + settings.security);
}

} // namespace

bool FetchedMessage::seen() const {
    return has_flag(flags, "\\Seen");
}
bool FetchedMessage::flagged() const {
    return has_flag(flags, "\\Flagged");
}

ImapConnection::ImapConnection(std::unique_ptr<net::LineConnection> line)
    : session_(std::make_unique<Session>(std::move(line))) {}
// The move operations and the destructor are defaulted here and not in the header, where Session
// is only declared: unique_ptr needs the complete type to delete it.
ImapConnection::ImapConnection(ImapConnection&&) noexcept = default;
ImapConnection& ImapConnection::operator=(ImapConnection&&) noexcept = default;
ImapConnection::~ImapConnection() = default;

ImapConnection connect_imap(const ImapSettings& settings, const std::string& password, const ImapTimeouts& timeouts) {
    // The connection is a local object, so an exception from any later step destroys it and no
    // half-opened connection reaches the caller.
    ImapConnection connection(open_tcp(settings, timeouts));
    secure(*connection.session_, settings);
    try {
        connection.session_->run_ok(
            "LOGIN", [&](ImapCommand& c) { c.string(settings.username).string(password); }, nullptr);
    } catch (const ImapError& e) {
        throw ImapError(std::string("IMAP authentication failed: ") + e.what());
    }
    return connection;
}

std::optional<std::uint32_t> ImapConnection::select(const std::string& mailbox) {
    std::optional<std::uint32_t> uid_validity;
    std::string name = encode_mailbox_name(mailbox);
    session_->run_ok(
        "SELECT", [&](ImapCommand& c) { c.string(name); },
        [&](const ImapResponse& r) {
            // Other responses to SELECT, such as flags and message counts, are passed over.
            // Without a UIDVALIDITY code the result stays empty, which is not an error.
            if (r.status != "OK" || r.code.rfind("UIDVALIDITY ", 0) != 0) return;
            std::string digits = r.code.substr(12);
            // The largest 32-bit value, 4294967295, has ten digits. Limiting the length and the
            // characters first means stoull can neither overflow nor throw; the check after it
            // rejects 0 and ten-digit values such as 4294967296.
            if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
                throw ImapError("the server sent an invalid UIDVALIDITY");
            auto value = std::stoull(digits);
            if (value == 0 || value > 0xffffffffull) throw ImapError("the server sent an invalid UIDVALIDITY");
            uid_validity = static_cast<std::uint32_t>(value);
        });
    return uid_validity;
}

std::vector<std::uint32_t> ImapConnection::uid_search(ImapSearch which) {
    std::vector<std::uint32_t> uids;
    session_->run_ok(
        "UID SEARCH", [&](ImapCommand& c) { c.atom(which == ImapSearch::All ? "ALL" : "UNSEEN"); },
        [&](const ImapResponse& r) {
            // Results are added up over several SEARCH responses, so a server may split its
            // answer. The sort and unique after the command put the parts in order and remove
            // repeats.
            if (r.name != "SEARCH" || r.number) return;
            for (const auto& v : r.values) {
                if (v.kind != ImapValue::Kind::Number || v.number == 0 || v.number > 0xffffffffull)
                    throw ImapError("the server sent an invalid UID in a SEARCH response");
                uids.push_back(static_cast<std::uint32_t>(v.number));
            }
        });
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
}

std::vector<FetchedMessage> ImapConnection::uid_fetch(const std::vector<std::uint32_t>& uids) {
    // PEEK keeps the fetch from setting \Seen on the server. The server answers under the name
    // BODY[], which is the key read_fetch_items looks for.
    return fetch(uids, "(UID FLAGS BODY.PEEK[])", true);
}

std::vector<FetchedMessage> ImapConnection::uid_fetch_flags(const std::vector<std::uint32_t>& uids) {
    return fetch(uids, "(UID FLAGS)", false);
}

std::vector<FetchedMessage> ImapConnection::fetch(const std::vector<std::uint32_t>& uids, const char* items,
                                                  bool with_body) {
    std::vector<FetchItems> gathered;
    // A server may spread one message's items over several FETCH responses; they share its sequence number.
    std::map<std::uint64_t, std::size_t> by_sequence;
    auto collect = [&](const ImapResponse& r) {
        if (r.name != "FETCH") return;
        FetchItems items;
        try {
            items = read_fetch_items(r);
        } catch (const ImapParseError& e) {
            throw ImapError(std::string("the server sent an invalid FETCH response (") + e.what() + ")");
        }
        // The map holds the index into `gathered` and not a pointer, since push_back may move the
        // elements. A response with a known sequence number overwrites just the items it carries:
        // flags sent after the body leave the body as it was.
        auto [it, fresh] = by_sequence.try_emplace(items.sequence, gathered.size());
        if (fresh) {
            gathered.push_back(std::move(items));
            return;
        }
        FetchItems& known = gathered[it->second];
        if (items.uid) known.uid = items.uid;
        if (items.flags) known.flags = std::move(items.flags);
        if (items.body) known.body = std::move(items.body);
    };
    for (const auto& set : uid_sets(uids)) {
        // Sequence numbers shift when messages are expunged, so the same number may mean another
        // message in the next command. Keeping the map would merge two messages into one.
        by_sequence.clear();
        session_->run_ok(
            "UID FETCH", [&](ImapCommand& c) { c.atom(set).atom(items); }, collect);
    }
    std::vector<FetchedMessage> out;
    for (auto& items : gathered) {
        // Servers may send FETCH responses nobody asked for, such as a flag change without a UID;
        // these drop out here. A body fetch accepts missing flags as an empty list, while a flags
        // fetch needs them, because an absent list would look like a message with no flags.
        if (!items.uid || (with_body ? !items.body : !items.flags)) continue;
        out.push_back({*items.uid, items.flags.value_or(std::vector<std::string>{}),
                       with_body ? std::move(*items.body) : std::string()});
    }
    return out;
}

void ImapConnection::logout() {
    session_->run_ok("LOGOUT", nullptr, nullptr);
}

} // namespace quill::inbox
