// Runs a fuzz target without libFuzzer: every file of the given folders, then each file cut at every length
// and with every byte flipped once, so that ordinary builds exercise the target on each test run.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void feed(const std::string& bytes) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void run_variants(const std::string& seed) {
    for (std::size_t cut = 0; cut <= seed.size(); ++cut)
        feed(seed.substr(0, cut));
    for (std::size_t i = 0; i < seed.size(); ++i) {
        for (unsigned char c : {'\0', '\r', '\n', ' ', '(', ')', '{', '}', '"', '\\', '[', ']', '9', '\xff'}) {
            std::string mutated = seed;
            mutated[i] = static_cast<char>(c);
            feed(mutated);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    std::size_t seeds = 0;
    for (int i = 1; i < argc; ++i) {
        for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            run_variants(bytes);
            ++seeds;
        }
    }
    std::cout << "replayed " << seeds << " seeds with their variants\n";
    return seeds > 0 ? 0 : 1;
}
