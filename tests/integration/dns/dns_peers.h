// Test peers on 127.0.0.1: dnsmasq with the records of records.conf, a server that never answers, and one
// that answers every query with SERVFAIL.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "temp_folder.h"

namespace quill::testing {

// A slower peer: every answer held back, and names under `silent` never answered.
struct RelayOptions {
    int delay_ms = 0;
    std::string silent;
};

// Started by scripts/dns-peer on a free port; stopped when this goes out of scope (or by itself later). With relay
// options the port is that of the peer's relay, which logs each query.
class DnsmasqPeer {
  public:
    DnsmasqPeer();
    explicit DnsmasqPeer(const RelayOptions& relay);
    // How many queries for exactly this name reached the relay.
    std::size_t queries_for(const std::string& name) const;
    ~DnsmasqPeer();
    DnsmasqPeer(const DnsmasqPeer&) = delete;
    DnsmasqPeer& operator=(const DnsmasqPeer&) = delete;
    std::uint16_t port() const { return port_; }

  private:
    TempFolder dir_{"dns"};
    std::uint16_t port_ = 0;
};

// A bound UDP socket that reads nothing and answers nothing.
class SilentServer {
  public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    std::uint16_t port() const { return port_; }

  protected:
    int socket_ = -1;
    std::uint16_t port_ = 0;
};

// Answers every query it receives with its own header turned into a SERVFAIL response.
class FailingServer : public SilentServer {
  public:
    FailingServer();
    ~FailingServer();

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace quill::testing
