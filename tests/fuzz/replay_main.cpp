// Runs a fuzz target without libFuzzer: on the files named on the command
// line, or on a fixed set of pseudo-random streams rich in frame bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            std::ifstream in(argv[i], std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        }
        return 0;
    }
    static const uint8_t kSpecial[] = {0x16, 0xC0, 0x01, 0x0D, 0x0A, 0x07, 0x17, 0x04, 0x71, 0x73};
    std::mt19937 rng(20261215);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> bytes(rng() % 512);
        for (auto& b : bytes)
            b = (rng() % 3) ? kSpecial[rng() % sizeof kSpecial] : static_cast<uint8_t>(rng());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("fuzz replay: 2000 streams\n");
    return 0;
}
