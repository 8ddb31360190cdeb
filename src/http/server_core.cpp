/*
 * Keeps one asynchronous accept outstanding on the listener and turns each accepted socket into a
 * started connection in the shared list. Once the list holds limits.max_connections entries, a
 * newcomer is admitted only if make_room() finds a connection to close; otherwise its socket is
 * closed unanswered. shutdown() raises stopping before it closes anything, and the accept and
 * pause handlers test that flag before they accept again.
 */
#include "http/server_core.h"

namespace quill::http {

void ServerCore::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (stopping || ec == net::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, most likely: accepting again at once would only spin.
            accept_pause_.expires_after(std::chrono::milliseconds(100));
            accept_pause_.async_wait([this](beast::error_code wait_ec) {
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
    auto connection = make_connection(std::move(socket));
    connections.push_back(connection);
    // forget() erases through this iterator, so it must be set before start() lets the connection
    // run; list iterators survive changes to other entries.
    connection->place = std::prev(connections.end());
    connection->start();
}

bool ServerCore::make_room() {
    if (connections.size() < limits.max_connections) return true;
    Connection* oldest = nullptr;
    for (const auto& connection : connections) {
        const auto phase = connection->phase();
        if (phase != Connection::Phase::lingering && phase != Connection::Phase::idle &&
            phase != Connection::Phase::header)
            continue;
        // The lower phase value goes first, and the earlier since() decides only within the same
        // phase.
        if (!oldest || phase < oldest->phase() || (phase == oldest->phase() && connection->since() < oldest->since()))
            oldest = connection.get();
    }
    if (!oldest) return false;
    oldest->close();
    return true;
}

void ServerCore::forget(Connection& connection) {
    connections.erase(connection.place);
}

void ServerCore::shutdown() {
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    accept_pause_.cancel();
    // Walks a copy, so a forget() caused by close() cannot invalidate the loop's iterator.
    const auto open = connections;
    for (const auto& connection : open)
        connection->close();
}

bool listen_on_loopback(tcp::acceptor& acceptor, unsigned short port, beast::error_code& ec) {
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
    beast::error_code ignored;
    acceptor.close(ignored);
    // An error_code is false on success, so the chain stops at the first failure and `ec` keeps
    // it.
    if (!acceptor.open(endpoint.protocol(), ec) && !acceptor.set_option(tcp::acceptor::reuse_address(true), ec) &&
        !acceptor.bind(endpoint, ec) && !acceptor.listen(net::socket_base::max_listen_connections, ec))
        return true;
    acceptor.close(ignored);
    return false;
}

} // namespace quill::http
