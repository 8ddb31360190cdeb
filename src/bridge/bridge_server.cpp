/*
 * Takes HTTP requests through permit, header check, body and envelope on one I/O thread, then
 * hands the protocol to the task pool and posts the reply back to that thread. A pool job holds
 * the core by shared pointer and its connection only weakly, so either side may finish first.
 * bind() has to come before start(), which accepts on the listener it opened; stop() ends the
 * thread before it closes the acceptor.
 */
#include "bridge/bridge_server.h"

#include <iostream>

#include <boost/asio/post.hpp>

#include "bridge/bridge.h"
#include "bridge/bridge_error.h"
#include "bridge/bridge_http.h"
#include "bridge/bridge_protocol.h"
#include "bridge/envelope.h"
#include "commands/task_pool.h"
#include "http/connection.h"
#include "http/server_core.h"

namespace quill::bridge {

namespace {

using namespace std::chrono_literals;
namespace net = http::net;
namespace beast = http::beast;
namespace bhttp = http::bhttp;
using tcp = http::tcp;

constexpr auto kBodyTime = 3s;

// 16u << 10 is 16,384 bytes. The body's limits are not among these: on_request() passes them to
// read_body().
http::Limits bridge_limits() {
    return {.max_header = 16u << 10, .header_time = 5s, .idle_time = 10s, .max_connections = 32};
}

// A repeated field gives one entry per occurrence, so the header check sees duplicates.
HeaderList header_list(const bhttp::request_header<>& request) {
    HeaderList headers;
    for (const auto& field : request)
        headers.emplace_back(std::string(http::std_view(field.name_string())),
                             std::string(http::std_view(field.value())));
    return headers;
}

} // namespace

// Shared ownership lets a pool job keep the I/O context alive until its reply is posted, even when
// the BridgeServer is gone by then. The Bridge and the pool are plain references and must outlive
// such jobs.
class BridgeCore : public http::ServerCore, public std::enable_shared_from_this<BridgeCore> {
  public:
    BridgeCore(Bridge& served, commands::TaskPool& blocking)
        : http::ServerCore(bridge_limits()), bridge(served), pool(blocking) {}

    Bridge& bridge;
    commands::TaskPool& pool;

  protected:
    std::shared_ptr<http::Connection> make_connection(tcp::socket socket) override;
};

namespace {

// One of the Bridge's request permits, held from a request's arrival until its answer is ready.
class Permit {
  public:
    // Takes no permit itself: build one only after try_acquire() succeeded, or the destructor
    // gives back a permit nobody took.
    explicit Permit(Bridge& bridge) : bridge_(bridge) {}
    ~Permit() { bridge_.request_permits.release(); }
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;

  private:
    Bridge& bridge_;
};

class BridgeConnection : public http::Connection {
  public:
    BridgeConnection(tcp::socket socket, BridgeCore& core) : http::Connection(std::move(socket), core), bridge_(core) {}

  private:
    std::shared_ptr<BridgeConnection> self() { return std::static_pointer_cast<BridgeConnection>(shared_from_this()); }

    void on_bad_header(bool too_large) override {
        // No permit has been taken yet, so this sends directly and not through answer(). The
        // connection ends because a broken header does not tell where the next request would
        // begin.
        enter(Phase::busy);
        drop_request();
        send(bridge_error_response(too_large ? kLimit : kInvalid, version_), false);
    }

    // Permit, gate, token, body, envelope, protocol: a request that fails before the protocol costs no blocking
    // work and never counts toward the protocol's window.
    void on_request() override {
        enter(Phase::busy);
        // On failure permit_ stays empty, so the answer gives nothing back.
        if (!bridge_.bridge.request_permits.try_acquire()) return refuse(kBusy);
        permit_ = std::make_shared<Permit>(bridge_.bridge);
        const auto& request = header();
        const HeaderList headers = header_list(request);
        if (!check_bridge_http_request(http::std_view(request.method_string()), http::std_view(request.target()),
                                       headers))
            return refuse(kAuthorization);
        read_body(kMaxBridgeBody, kBodyTime,
                  [self = self(), bearer = bearer_token(headers)](beast::error_code ec, std::string body) {
                      // What is left of a longer or late body would be read as the next request.
                      if (ec) return self->answer(bridge_error_response(kLimit, self->version_), false);
                      std::optional<Envelope> envelope;
                      try {
                          envelope = read_envelope(body);
                      } catch (const BridgeError&) {
                          // The body was read whole, so the next request starts where it should
                          // and the connection may stay open.
                          return self->answer(bridge_error_response(kInvalid, self->version_), self->keep_alive_);
                      }
                      self->run_protocol(std::move(*envelope), bearer);
                  });
    }

    // Refused before its body was read: the connection goes on only when there is no body to skip.
    void refuse(std::string_view code) {
        const bool keep = keep_alive_ && body_done();
        drop_request();
        answer(bridge_error_response(code, version_), keep);
    }

    void answer(BridgeResponse response, bool keep_alive) {
        // A reply from the pool can arrive when the connection no longer waits for one; it is then
        // dropped unsent.
        if (phase() != Phase::busy) return;
        // Gives up the connection's share before sending, so a client slow to read its answer does
        // not hold the permit.
        permit_.reset();
        send(std::move(response), keep_alive);
    }

    void run_protocol(Envelope envelope, std::optional<std::string> bearer) {
        auto core = bridge_.shared_from_this();
        auto finish = [core, weak = std::weak_ptr<BridgeConnection>(self())](BridgeReply reply) {
            // The posted handler must not capture the core: left in the queue of a context that no
            // longer runs, it would keep alive the very object that owns it.
            net::post(core->ioc, [weak, reply = std::move(reply)]() mutable {
                const auto self = weak.lock();
                if (!self) return;
                auto response = reply.ok() ? bridge_answer_response(std::move(reply.answer), self->version_)
                                           : bridge_error_response(reply.code, self->version_);
                self->answer(std::move(response), self->keep_alive_);
            });
        };
        // The permit stays taken until the protocol is done, even when the client has gone meanwhile.
        auto job = [core, finish, permit = permit_, envelope = std::move(envelope), bearer = std::move(bearer)] {
            finish(handle_bridge_request(core->bridge, envelope, bearer));
        };
        // A job the pool drops is answered along the same way back, so its connection does not
        // stay busy.
        auto dropped = [finish] { finish(BridgeReply{{}, std::string(kUnavailable)}); };
        // A refused job is answered directly, since this already runs on the I/O thread.
        if (!bridge_.pool.submit(std::move(job), std::move(dropped)))
            answer(bridge_error_response(kUnavailable, version_), false);
    }

    BridgeCore& bridge_;
    // Shared with the pool job: the permit goes back when the last holder lets go.
    std::shared_ptr<Permit> permit_;
};

} // namespace

std::shared_ptr<http::Connection> BridgeCore::make_connection(tcp::socket socket) {
    return std::make_shared<BridgeConnection>(std::move(socket), *this);
}

BridgeServer::BridgeServer(Bridge& bridge, commands::TaskPool& pool)
    : bridge_(bridge), core_(std::make_shared<BridgeCore>(bridge, pool)) {}

BridgeServer::~BridgeServer() {
    stop();
}

bool BridgeServer::bind(unsigned short port) {
    beast::error_code ec;
    return http::listen_on_loopback(core_->acceptor, port, ec);
}

// Gives 0 when the acceptor has no local endpoint, because the failed lookup returns a default
// one.
unsigned short BridgeServer::port() const {
    beast::error_code ec;
    return core_->acceptor.local_endpoint(ec).port();
}

void BridgeServer::start() {
    // Queued before the thread starts, because run() returns at once when it finds no work.
    core_->accept();
    io_ = std::thread([core = core_, &bridge = bridge_] {
        try {
            core->ioc.run();
        } catch (const std::exception&) {
            std::cerr << kUnavailable << std::endl;
        }
        bridge.server_running = false;
    });
}

void BridgeServer::stop() {
    if (io_.joinable()) {
        // Posted so that the connections are closed on the thread that uses them. The raw pointer
        // is enough, as core_ outlives the join; a shared one would keep the core alive from its
        // own queue if the thread had already ended.
        net::post(core_->ioc, [core = core_.get()] { core->shutdown(); });
        io_.join();
    }
    // Also reached when bind() succeeded but start() was never called, and on a repeated stop().
    beast::error_code ignored;
    core_->acceptor.close(ignored);
}

} // namespace quill::bridge
