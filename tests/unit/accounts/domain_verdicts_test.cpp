// Verdicts shared per domain: one check per distinct domain, each address's own email in its verdict, a bounded
// number of checks at once, and verdicts that age out when a lifetime is set.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "accounts/domain_verdicts.h"

namespace quill::accounts {
namespace {

using namespace std::chrono_literals;

// Answers by domain ("nomx.test" has no MX) and records the addresses it was asked about.
class RecordingCheck {
  public:
    records::EmailCheckResult operator()(std::string_view address) {
        const std::lock_guard lock(mutex_);
        asked_.emplace_back(address);
        const bool syntax = address.find('@') != std::string_view::npos;
        const bool nomx = address.ends_with("@nomx.test");
        return {std::string(address),
                !syntax ? "invalid"
                : nomx  ? "invalid"
                        : "valid",
                !syntax ? "syntax"
                : nomx  ? "no mx"
                        : "mx",
                syntax, syntax ? std::optional<bool>(!nomx) : std::nullopt};
    }
    std::vector<std::string> asked() {
        const std::lock_guard lock(mutex_);
        auto out = asked_;
        std::sort(out.begin(), out.end());
        return out;
    }

  private:
    std::mutex mutex_;
    std::vector<std::string> asked_;
};

TEST(DomainVerdicts, EachDistinctDomainIsCheckedOnceAndEveryAddressGetsItsVerdict) {
    RecordingCheck check;
    DomainVerdicts verdicts([&](std::string_view a) { return check(a); });
    const auto got = verdicts.verify_all(
        {" Ann@X.test", "bob@x.test", "no-at-sign", "cy@nomx.test", "dee@nomx.test", "eve@y.test", "bob@x.test"});
    // The first address of each domain stands for it; an address that fails the syntax rule is checked alone.
    EXPECT_EQ(check.asked(), (std::vector<std::string>{" Ann@X.test", "cy@nomx.test", "eve@y.test", "no-at-sign"}));
    const std::vector<std::string> expected = {"ann@x.test valid mx 1",         "bob@x.test valid mx 1",
                                               "no-at-sign invalid syntax 0",   "cy@nomx.test invalid no mx 0",
                                               "dee@nomx.test invalid no mx 0", "eve@y.test valid mx 1",
                                               "bob@x.test valid mx 1"};
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        const auto& v = got[i];
        const std::string mx = v.domain_has_mx ? (*v.domain_has_mx ? "1" : "0") : "0";
        EXPECT_EQ(v.email + " " + v.status + " " + v.detail + " " + mx, expected[i]);
    }
    // A later call of the same object reuses what it knows.
    EXPECT_EQ(verdicts.verify("zed@X.TEST").email, "zed@x.test");
    EXPECT_EQ(check.asked().size(), 4u);
}

TEST(DomainVerdicts, AtMostSixteenChecksWaitAtOnce) {
    std::mutex mutex;
    std::condition_variable changed;
    int in_flight = 0, most = 0;
    bool filled = false;
    DomainVerdicts verdicts([&](std::string_view address) {
        std::unique_lock lock(mutex);
        most = std::max(most, ++in_flight);
        filled = filled || in_flight >= int(kMaxLookupsInFlight);
        changed.notify_all();
        // The first checks hold on until the bound is reached (or long enough that a missing bound would show as a
        // higher count); the rest go through.
        changed.wait_for(lock, 2s, [&] { return filled; });
        --in_flight;
        return records::EmailCheckResult{std::string(address), "valid", "mx", true, true};
    });
    std::vector<std::string> addresses;
    for (int i = 0; i < 100; ++i)
        addresses.push_back("a@d" + std::to_string(i) + ".test");
    EXPECT_EQ(verdicts.verify_all(addresses).size(), 100u);
    EXPECT_EQ(most, int(kMaxLookupsInFlight));
}

TEST(DomainVerdicts, ACheckThatThrowsReachesTheCaller) {
    DomainVerdicts verdicts([](std::string_view address) -> records::EmailCheckResult {
        if (address.starts_with("b")) throw std::runtime_error("resolver gone");
        return {std::string(address), "valid", "mx", true, true};
    });
    EXPECT_THROW(verdicts.verify_all({"a@one.test", "b@two.test", "c@three.test"}), std::runtime_error);
}

TEST(DomainVerdicts, WithALifetimeAVerdictIsAskedAgainWhenOldOrFromTheFuture) {
    RecordingCheck check;
    auto now = std::chrono::system_clock::time_point{} + 1000h;
    DomainVerdicts verdicts([&](std::string_view a) { return check(a); },
                            DomainVerdicts::Freshness{10min, [&] { return now; }});
    struct Step {
        std::chrono::seconds move;
        const char* address;
        std::size_t asked_after;
    };
    const Step steps[] = {
        {0s, "a@x.test", 1},  {599s, "b@x.test", 1}, // still fresh just before ten minutes
        {1s, "c@x.test", 2},                         // ten minutes old: asked again
        {-1s, "d@x.test", 3},                        // the clock went back past the check
        {0s, "e@x.test", 3},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.address);
        now += step.move;
        EXPECT_EQ(verdicts.verify(step.address).email, step.address);
        EXPECT_EQ(check.asked().size(), step.asked_after);
    }
}

} // namespace
} // namespace quill::accounts
