/*
 * Runs the local HTTP server on a single thread of its own. `start` binds the listener, queues the
 * first accept and only then launches the thread, so that setup never competes with a running
 * handler. The thread drives the core's `io_context` until `stop` posts the shutdown to it,
 * releases the work guard and joins.
 */
#include "shell/ui_server.h"

#include <iostream>
#include <stdexcept>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "http/server_core.h"
#include "shell/request_guard.h"
#include "shell/ui_connection.h"

namespace quill::shell {

struct UiServer::Impl {
    // Shared with the answers of commands still running, which may arrive after the server has gone.
    std::shared_ptr<detail::UiServerCore> core = std::make_shared<detail::UiServerCore>();
    // Keeps `run()` from returning while no operation is pending; `stop` releases it so that the
    // loop can end.
    std::optional<detail::net::executor_work_guard<detail::net::io_context::executor_type>> work;
    std::thread io;

    bool listen_on(int port, detail::beast::error_code& ec) {
        return http::listen_on_loopback(core->acceptor, static_cast<unsigned short>(port), ec);
    }

    void run() {
        // An exception from a handler leaves `io_context::run()` without stopping the context, so
        // calling it again goes on with the remaining handlers. A normal return ends the thread.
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
    // Names must match exactly: "import_contacts" gets 1 << 30 bytes (1 GiB), a name not in the
    // table 64 << 20 (64 MiB).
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
    // Read back from the socket, since binding port 0 leaves the choice to the system.
    impl_->core->port = impl_->core->acceptor.local_endpoint().port();
    impl_->core->accept();
    impl_->work.emplace(impl_->core->ioc.get_executor());
    impl_->io = std::thread([impl = impl_.get()] { impl->run(); });
}

void UiServer::stop() {
    // Not joinable before `start` or after an earlier `stop`, which makes the destructor's call
    // harmless then.
    if (!impl_->io.joinable()) return;
    // Posted because the connections belong to the I/O thread. The raw pointer suffices: `impl_`
    // holds the core until the join below.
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
