/*
 * Checks addresses in batches so that addresses sharing a domain share one call of the supplied
 * check. verify_all normalises the addresses, collects the domains without a usable verdict, lets
 * check_domains ask about them on worker threads, and then builds the results from known_ in input
 * order. Workers write only to local slots, and known_ is filled by the calling thread once they
 * are done. known_ has no lock, so calls on one object must not overlap, while the supplied check
 * must bear being called from several threads at once.
 */
#include "accounts/domain_verdicts.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "mail/address_syntax.h"

namespace quill::accounts {

namespace {

// The text after the last '@', exactly as verify_email_address looks it up.
std::string domain_of(const std::string& normalised) {
    return normalised.substr(normalised.rfind('@') + 1);
}

records::EmailCheckResult for_address(const records::EmailCheckResult& verdict, std::string email) {
    records::EmailCheckResult out = verdict;
    out.email = std::move(email);
    return out;
}

} // namespace

DomainVerdicts::DomainVerdicts(AddressCheck check, std::optional<Freshness> freshness)
    : check_(std::move(check)), freshness_(std::move(freshness)) {}

const DomainVerdicts::Known* DomainVerdicts::fresh(const std::string& domain) const {
    const auto found = known_.find(domain);
    if (found == known_.end()) return nullptr;
    if (!freshness_) return &found->second;
    const auto age = freshness_->now() - found->second.checked_at;
    // The limit itself counts as too old: with a max_age of 3600 s, an age of 3599 s is fresh and
    // 3600 s is not.
    if (age < std::chrono::seconds(0) || age >= freshness_->max_age) return nullptr;
    return &found->second;
}

// One worker per lookup in flight; each takes the next domain until none is left.
void DomainVerdicts::check_domains(const std::vector<std::pair<std::string, std::string>>& domain_and_address) {
    // Sized in advance so that no slot moves while workers write. Each index is handed out once by
    // `next`, so the slots need no lock.
    std::vector<std::optional<records::EmailCheckResult>> answers(domain_and_address.size());
    std::atomic<std::size_t> next{0};
    std::mutex failure_mutex;
    std::exception_ptr failure;
    auto work = [&] {
        for (std::size_t i = next++; i < domain_and_address.size(); i = next++) {
            try {
                answers[i] = check_(domain_and_address[i].second);
            } catch (...) {
                // An exception leaving a thread would end the program, so the first is kept for
                // the caller. The worker goes on with the remaining domains.
                const std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    // 3 domains get 3 workers and 40 get 16. A lone domain is checked on the calling thread,
    // without the cost of starting another.
    const std::size_t workers = std::min(kMaxLookupsInFlight, domain_and_address.size());
    if (workers == 1) {
        work();
    } else {
        // Leaving this block joins the threads, so `answers` and `failure` are final when read
        // below.
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < workers; ++i)
            threads.emplace_back(work);
    }
    // Rethrown before known_ changes: a batch with a failure stores none of its verdicts, and past
    // this line every slot holds an answer.
    if (failure) std::rethrow_exception(failure);
    const Moment now = freshness_ ? freshness_->now() : Moment{};
    for (std::size_t i = 0; i < domain_and_address.size(); ++i)
        known_.insert_or_assign(domain_and_address[i].first, Known{std::move(*answers[i]), now});
}

std::vector<records::EmailCheckResult> DomainVerdicts::verify_all(const std::vector<std::string>& addresses) {
    std::vector<std::string> normalised;
    normalised.reserve(addresses.size());
    std::vector<bool> valid;
    valid.reserve(addresses.size());
    std::vector<std::pair<std::string, std::string>> unknown;
    std::unordered_set<std::string> asked;
    for (const auto& address : addresses) {
        normalised.push_back(mail::normalize_email_address(address));
        const std::string& email = normalised.back();
        valid.push_back(mail::has_valid_address_syntax(email, mail::AddressForm::address_only));
        if (!valid.back()) continue;
        std::string domain = domain_of(email);
        if (fresh(domain) || !asked.insert(domain).second) continue;
        unknown.emplace_back(std::move(domain), address);
    }
    if (!unknown.empty()) check_domains(unknown);

    std::vector<records::EmailCheckResult> verdicts;
    verdicts.reserve(addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // A syntax failure needs no lookup and has no domain to share.
        if (!valid[i]) {
            verdicts.push_back(check_(addresses[i]));
            continue;
        }
        // Always found: the domain was fresh above or check_domains has just stored it. The age is
        // not tested again, so a verdict that expires during the lookups still serves this batch.
        const auto found = known_.find(domain_of(normalised[i]));
        verdicts.push_back(for_address(found->second.verdict, std::move(normalised[i])));
    }
    return verdicts;
}

records::EmailCheckResult DomainVerdicts::verify(std::string_view address) {
    return std::move(verify_all({std::string(address)}).front());
}

} // namespace quill::accounts
