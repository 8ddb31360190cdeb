// Runs a fuzz target without libFuzzer (a compiler that lacks it): a fixed number of random inputs from a fixed
// seed, biased towards the characters the target cares about. Usage: <program> [runs].
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    constexpr std::string_view kInteresting = "{}|{}|ab \\";
    std::mt19937 rng(1);
    std::vector<std::uint8_t> input;
    for (long run = 0; run < runs; ++run) {
        input.resize(std::uniform_int_distribution<std::size_t>(0, run % 50 == 0 ? 4096 : 64)(rng));
        for (auto& byte : input)
            byte = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng())
                                  : static_cast<std::uint8_t>(kInteresting[rng() % kInteresting.size()]);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::cout << runs << " inputs passed\n";
    return 0;
}
