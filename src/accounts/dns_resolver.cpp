/*
 * A lookup turns the given text into a checked ASCII name, sends one query through a resolver
 * built for that call, and parses the answer bytes into records of one type. lookup_mx and
 * lookup_txt share the template lookup, which hands on a Failure from query unchanged and reports
 * bad_answer when parsing yields nothing. Parsing never touches the network, so read_mx_answer and
 * read_txt_answer also work on message bytes from elsewhere. The only state shared between calls
 * is the server override, which is set and copied under one mutex.
 */
#include "accounts/dns_resolver.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <unicode/uidna.h>

namespace quill::accounts::dns {

namespace {

// Guards server_override, which lookups on several threads may read while another thread sets it.
std::mutex override_mutex;
std::optional<ServerOverride> server_override;

// Returns a copy, so the lock is released before the query starts and a slow lookup cannot hold up
// set_server_override.
std::optional<ServerOverride> current_override() {
    std::lock_guard lock(override_mutex);
    return server_override;
}

// One resolver set up from the system configuration; closed when it goes out of scope.
class ResolverState {
  public:
    ResolverState() {
        // Cleared first so that an errno left by an earlier call is not reported as the cause; if
        // res_ninit fails without setting it, the fixed text is used.
        errno = 0;
        ready_ = res_ninit(&state_) == 0;
        if (!ready_) setup_error_ = errno ? std::strerror(errno) : "res_ninit failed";
    }
    ~ResolverState() {
        // A state whose set-up failed is not closed, since there is nothing initialised to
        // release.
        if (ready_) res_nclose(&state_);
    }
    // A copy would make two destructors close the same resolver state and its sockets.
    ResolverState(const ResolverState&) = delete;
    ResolverState& operator=(const ResolverState&) = delete;

    bool ready() const { return ready_; }
    const std::string& setup_error() const { return setup_error_; }
    res_state get() { return &state_; }

    // Must come after the constructor, because res_ninit fills these same fields from the system
    // configuration, and before the query. Setting nscount to 1 drops the other configured
    // servers, so a silent override is not followed by a query to a real one.
    void use_server(const ServerOverride& server) {
        state_.nscount = 1;
        state_.nsaddr_list[0] = {};
        state_.nsaddr_list[0].sin_family = AF_INET;
        state_.nsaddr_list[0].sin_port = htons(server.port);
        state_.nsaddr_list[0].sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        state_.retrans = server.timeout_seconds;
        state_.retry = server.attempts;
    }

  private:
    struct __res_state state_ {};
    bool ready_ = false;
    std::string setup_error_;
};

// Written as explicit ranges so that the C locale has no say. The underscore is needed for names
// such as _quillstone.example.com.
bool is_ldh_or_underscore(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_ascii(std::string_view text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass
    // as ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Internationalised names go out in their ASCII (punycode) form; hyphen placement is left to DNS to judge.
std::optional<std::string> to_ascii_name(std::string_view name) {
    // ASCII text is returned as typed, upper case included; query_name judges its characters
    // afterwards.
    if (is_ascii(name)) return std::string(name);
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Twice the room a usable name needs, so a name somewhat over the limit still converts and is
    // refused by query_name. A result that does not fit sets a failing status, which keeps the
    // resize below within the buffer.
    std::string out(512, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length =
        uidna_nameToASCII_UTF8(idna, name.data(), static_cast<std::int32_t>(name.size()), out.data(),
                               static_cast<std::int32_t>(out.size()), &info, &status);
    uidna_close(idna);
    // The two length errors are let through because query_name applies both limits itself.
    constexpr std::uint32_t kTolerated = UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    if (U_FAILURE(status) || (info.errors & ~kTolerated) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// A name that DNS can carry: labels of 1-63 letters, digits, hyphens or underscores, 253 bytes in all.
std::optional<std::string> query_name(std::string_view text) {
    auto name = to_ascii_name(text);
    if (!name) return std::nullopt;
    // Drops one final dot, so "example.com." is accepted; in "example.com.." the second dot
    // remains and leaves an empty last label, which is refused.
    if (name->ends_with('.')) name->pop_back();
    if (name->empty() || name->size() > 253) return std::nullopt;
    std::size_t label = 0;
    for (const char c : *name) {
        if (c == '.') {
            if (label == 0) return std::nullopt;
            // The count restarts at each dot. It rises only for permitted characters, so a 63rd
            // character passes and a 64th ends the check.
            label = 0;
        } else if (!is_ldh_or_underscore(c) || ++label > 63) {
            return std::nullopt;
        }
    }
    // The last label has no dot after it, so the loop cannot notice that it is empty.
    if (label == 0) return std::nullopt;
    return name;
}

Failure failure(FailureKind kind, std::string text) {
    return Failure{kind, std::move(text)};
}

// Tells apart why res_nquery answered nothing.
// `waited` is how long the query took: glibc reports a SERVFAIL or refused answer with the same ETIMEDOUT as a
// silence, but only a silence lasts a whole time-out.
Failure query_failure(res_state state, int saved_errno, std::chrono::steady_clock::duration waited,
                      std::string_view type, const std::string& name) {
    switch (state->res_h_errno) {
    case HOST_NOT_FOUND:
        return failure(FailureKind::no_such_domain, name + " does not exist (NXDOMAIN)");
    case NO_DATA:
        return failure(FailureKind::no_records, "no " + std::string(type) + " records found for " + name);
    case TRY_AGAIN:
        // With retrans at 5, an ETIMEDOUT after 0.1 s is taken for a server failure and one after
        // 10 s for a time-out.
        if (saved_errno == ETIMEDOUT && waited >= std::chrono::seconds(state->retrans))
            return failure(FailureKind::timeout, "no answer from the DNS server for " + name + " (timed out)");
        return failure(FailureKind::server_failure,
                       "the DNS server for " + name + " failed, refused the query or could not be reached");
    default:
        return failure(FailureKind::server_failure, "the DNS server refused to answer for " + name);
    }
}

// Runs one query; the answer's bytes, or why there is none.
std::variant<std::vector<unsigned char>, Failure> query(std::string_view text, ns_type type, std::string_view type_name,
                                                        std::string& asked) {
    const auto name = query_name(text);
    if (!name) return failure(FailureKind::invalid_name, "\"" + std::string(text) + "\" is not a valid DNS name");
    // Gives the caller the ASCII form that is really sent, for its own error text. It stays empty
    // when the name was invalid, where the Failure already quotes the typed text.
    asked = *name;
    ResolverState resolver;
    if (!resolver.ready())
        return failure(FailureKind::setup, "the system resolver could not be set up: " + resolver.setup_error());
    if (const auto server = current_override()) resolver.use_server(*server);

    // NS_MAXMSG is the largest size a DNS message can have, so a complete answer fits.
    std::vector<unsigned char> bytes(NS_MAXMSG);
    // Cleared so that an ETIMEDOUT seen afterwards belongs to this query.
    errno = 0;
    const auto started = std::chrono::steady_clock::now();
    const int length =
        res_nquery(resolver.get(), name->c_str(), ns_c_in, type, bytes.data(), static_cast<int>(bytes.size()));
    // Saved at once, since later library calls may overwrite errno before query_failure looks at
    // it.
    const int saved_errno = errno;
    if (length < 0)
        return query_failure(resolver.get(), saved_errno, std::chrono::steady_clock::now() - started, type_name, *name);
    // A truncated answer reports the length it would have had.
    bytes.resize(std::min(static_cast<std::size_t>(length), bytes.size()));
    return bytes;
}

// Calls `each(rr)` for every answer record of the asked type and class; false when a record cannot be read.
template <class F> bool each_answer_record(ns_msg& message, ns_type type, F each) {
    const int count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr rr{};
        if (ns_parserr(&message, ns_s_an, i, &rr) != 0) return false;
        if (ns_rr_type(rr) != type || ns_rr_class(rr) != ns_c_in) continue;
        // One unreadable record rejects the answer as a whole, so a caller cannot mistake a
        // partial list for a complete one.
        if (!each(rr)) return false;
    }
    return true;
}

std::optional<MxRecord> read_mx(const ns_msg& message, const ns_rr& rr) {
    // Two bytes of preference and at least one of name: the root name is a single zero byte. The
    // check must precede the reads below.
    if (ns_rr_rdlen(rr) < 3) return std::nullopt;
    MxRecord mx;
    mx.preference = ns_get16(ns_rr_rdata(rr));
    char exchange[NS_MAXDNAME];
    // Needs the bounds of the whole message because a compressed name can point back to an earlier
    // part of it. The 2 skips the preference.
    if (dn_expand(ns_msg_base(message), ns_msg_end(message), ns_rr_rdata(rr) + 2, exchange, sizeof exchange) < 0)
        return std::nullopt;
    mx.exchange = exchange;
    // Either spelling of the root name ends up empty, the form by which a null MX is recognised.
    if (mx.exchange == ".") mx.exchange.clear();
    return mx;
}

// A TXT record's character-strings, each a length byte and that many bytes, joined.
std::optional<std::string> read_txt(const ns_msg&, const ns_rr& rr) {
    const unsigned char* p = ns_rr_rdata(rr);
    const unsigned char* end = p + ns_rr_rdlen(rr);
    std::string text;
    while (p < end) {
        const std::size_t size = *p++;
        // Compared with the bytes left after the length byte: 3 'a' 'b' 'c' 2 'd' 'e' gives
        // "abcde", while a final length of 5 with two bytes left makes the record unreadable.
        if (size > static_cast<std::size_t>(end - p)) return std::nullopt;
        text.append(reinterpret_cast<const char*>(p), size);
        p += size;
    }
    return text;
}

// The parsed ns_msg points into `bytes`, which must therefore outlive the call; the records own
// their text. An answer without matching records succeeds with an empty list.
template <class Record, class Reader>
std::optional<std::vector<Record>> read_answer(std::span<const unsigned char> bytes, ns_type type, Reader read) {
    ns_msg message{};
    // The size is checked before the cast, so the int that ns_initparse takes cannot overflow.
    if (bytes.size() > NS_MAXMSG || ns_initparse(bytes.data(), static_cast<int>(bytes.size()), &message) != 0)
        return std::nullopt;
    std::vector<Record> records;
    const bool readable = each_answer_record(message, type, [&](const ns_rr& rr) {
        auto record = read(message, rr);
        if (record) records.push_back(std::move(*record));
        return record.has_value();
    });
    if (!readable) return std::nullopt;
    return records;
}

template <class Record>
Lookup<Record> lookup(std::string_view name, ns_type type, std::string_view type_name,
                      std::optional<std::vector<Record>> (*read)(std::span<const unsigned char>)) {
    std::string asked;
    auto result = query(name, type, type_name, asked);
    if (auto* failed = std::get_if<Failure>(&result)) return std::move(*failed);
    auto records = read(std::get<std::vector<unsigned char>>(result));
    if (!records) return failure(FailureKind::bad_answer, "the DNS answer for " + asked + " could not be read");
    return std::move(*records);
}

} // namespace

std::optional<std::vector<MxRecord>> read_mx_answer(std::span<const unsigned char> message) {
    return read_answer<MxRecord>(message, ns_t_mx, read_mx);
}

std::optional<std::vector<std::string>> read_txt_answer(std::span<const unsigned char> message) {
    return read_answer<std::string>(message, ns_t_txt, read_txt);
}

Lookup<MxRecord> lookup_mx(std::string_view domain) {
    return lookup<MxRecord>(domain, ns_t_mx, "MX", read_mx_answer);
}

Lookup<std::string> lookup_txt(std::string_view name) {
    return lookup<std::string>(name, ns_t_txt, "TXT", read_txt_answer);
}

// Lookups that have already copied the old value finish with it. An empty optional returns later
// lookups to the system's servers.
void set_server_override(std::optional<ServerOverride> server) {
    std::lock_guard lock(override_mutex);
    server_override = server;
}

} // namespace quill::accounts::dns
