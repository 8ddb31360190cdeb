#include "shell/ui_server.h"

#include <iostream>
#include <stdexcept>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "shell/request_guard.h"
#include "shell/ui_connection.h"

namespace quill::shell {

namespace detail {

void ServerCore::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (stopping || ec == net::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, most likely: accepting again at once would only spin.
            accept_pause.expires_after(std::chrono::milliseconds(100));
            accept_pause.async_wait([this](beast::error_code wait_ec) {
                if (!wait_ec && !stopping) accept();
            });
            return;
        }
        take(std::move(socket));
        accept();
    });
}

void ServerCore::take(tcp::socket socket) {
    beast::error_code ignored;
    // Small answers leave at once instead of waiting for the client's delayed acknowledgement.
    socket.set_option(tcp::no_delay(true), ignored);
    if (!make_room()) {
        socket.close(ignored);
        return;
    }
    auto connection = std::make_shared<Connection>(std::move(socket), *this);
    connections.push_back(connection);
    connection->place = std::prev(connections.end());
    connection->start();
}

bool ServerCore::make_room() {
    if (connections.size() < UiServer::kMaxConnections) return true;
    // Lingering ones are already leaving, idle ones serve nobody, and a header still arriving is the next best.
    Connection* oldest = nullptr;
    for (const auto& connection : connections) {
        const auto phase = connection->phase();
        if (phase != Connection::Phase::lingering && phase != Connection::Phase::idle &&
            phase != Connection::Phase::header)
            continue;
        if (!oldest || phase < oldest->phase() || (phase == oldest->phase() && connection->since() < oldest->since()))
            oldest = connection.get();
    }
    if (!oldest) return false;
    oldest->close();
    return true;
}

void ServerCore::add_stream(const std::shared_ptr<Connection>& connection) {
    std::erase_if(streams, [](const std::weak_ptr<Connection>& weak) {
        const auto stream = weak.lock();
        return !stream || stream->phase() != Connection::Phase::streaming;
    });
    streams.push_back(connection);
    while (streams.size() > UiServer::kMaxStreams) {
        const auto oldest = streams.front().lock();
        streams.pop_front();
        if (oldest) oldest->close();
    }
}

void ServerCore::forget(Connection& connection) {
    connections.erase(connection.place);
}

void ServerCore::shutdown() {
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    accept_pause.cancel();
    hub.close_all();
    const auto open = connections;
    for (const auto& connection : open)
        connection->close();
    streams.clear();
}

} // namespace detail

struct UiServer::Impl {
    // Shared with the answers of commands still running, which may arrive after the server has gone.
    std::shared_ptr<detail::ServerCore> core = std::make_shared<detail::ServerCore>();
    std::optional<detail::net::executor_work_guard<detail::net::io_context::executor_type>> work;
    std::thread io;

    bool listen_on(int port, detail::beast::error_code& ec) {
        using namespace detail;
        auto& acceptor = core->acceptor;
        const tcp::endpoint endpoint(net::ip::address_v4::loopback(), static_cast<unsigned short>(port));
        beast::error_code ignored;
        acceptor.close(ignored);
        // Only SO_REUSEADDR: with SO_REUSEPORT a second bind of a fixed port would succeed.
        if (!acceptor.open(endpoint.protocol(), ec) && !acceptor.set_option(tcp::acceptor::reuse_address(true), ec) &&
            !acceptor.bind(endpoint, ec) && !acceptor.listen(net::socket_base::max_listen_connections, ec))
            return true;
        acceptor.close(ignored);
        return false;
    }

    void run() {
        while (true) {
            try {
                core->ioc.run();
                return;
            } catch (const std::exception& e) {
                // One connection's fault must not end the server for every other.
                std::cerr << "The user interface server met an error: " << e.what() << std::endl;
            }
        }
    }
};

std::uint64_t UiServer::body_limit(std::string_view command) {
    static constexpr std::string_view kFileCommands[] = {"preview_contact_import", "import_contacts",
                                                         "import_suppressions", "import_smtp_accounts",
                                                         "import_imap_accounts"};
    for (const auto name : kFileCommands) {
        if (name == command) return kMaxImportBody;
    }
    return kMaxBody;
}

UiServer::UiServer(IpcDispatch dispatch) : impl_(std::make_unique<Impl>()) {
    impl_->core->dispatch = std::move(dispatch);
    impl_->core->secret = make_launch_secret();
}

UiServer::~UiServer() {
    stop();
}

void UiServer::start(std::optional<int> preferred_port) {
    detail::beast::error_code ec;
    // Another program may hold the preferred port; then the page simply gets a new one.
    const bool bound = (preferred_port && impl_->listen_on(*preferred_port, ec)) || impl_->listen_on(0, ec);
    if (!bound) throw std::runtime_error("Unable to start the user interface server: " + ec.message());
    impl_->core->port = impl_->core->acceptor.local_endpoint().port();
    impl_->core->accept();
    impl_->work.emplace(impl_->core->ioc.get_executor());
    impl_->io = std::thread([impl = impl_.get()] { impl->run(); });
}

void UiServer::stop() {
    if (!impl_->io.joinable()) return;
    detail::net::post(impl_->core->ioc, [core = impl_->core.get()] { core->shutdown(); });
    impl_->work.reset();
    impl_->io.join();
}

int UiServer::port() const {
    return impl_->core->port;
}
const std::string& UiServer::secret() const {
    return impl_->core->secret;
}
std::string UiServer::address() const {
    return own_origin(impl_->core->port) + "/#token=" + impl_->core->secret;
}
EventHub& UiServer::events() {
    return impl_->core->hub;
}

} // namespace quill::shell
