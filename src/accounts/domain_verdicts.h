// Address verdicts shared by the addresses of one domain. Once an address passes the syntax rule, its verdict
// depends on its domain alone, so a caller that checks many addresses (an import, the sending loop) asks DNS once
// per distinct domain and gives every address of that domain the domain's verdict with its own address in it.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/accounts_results.h"

namespace quill::accounts {

// One address's check as verify_email_address makes it (syntax in the address-only form, then the MX lookup).
using AddressCheck = std::function<records::EmailCheckResult(std::string_view address)>;

// At most this many lookups wait on DNS at once, so a large import neither floods the resolver nor the machine.
inline constexpr std::size_t kMaxLookupsInFlight = 16;

class DomainVerdicts {
  public:
    using Moment = std::chrono::system_clock::time_point;

    // How long a verdict is used again. Without a limit it lasts as long as the object (one import); with one, a
    // verdict older than `max_age` by `now`, or stamped in the future because the clock went back, is asked again.
    struct Freshness {
        std::chrono::seconds max_age{0};
        std::function<Moment()> now;
    };

    explicit DomainVerdicts(AddressCheck check, std::optional<Freshness> freshness = std::nullopt);

    // The verdicts of the addresses, in their order. The domains not known yet are checked beside each other, at
    // most kMaxLookupsInFlight at a time; blocks until all have answered.
    std::vector<records::EmailCheckResult> verify_all(const std::vector<std::string>& addresses);

    records::EmailCheckResult verify(std::string_view address);

  private:
    struct Known {
        records::EmailCheckResult verdict;
        Moment checked_at;
    };
    const Known* fresh(const std::string& domain) const;
    void check_domains(const std::vector<std::pair<std::string, std::string>>& domain_and_address);

    AddressCheck check_;
    std::optional<Freshness> freshness_;
    std::unordered_map<std::string, Known> known_;
};

} // namespace quill::accounts
