// Runs a libFuzzer target without libFuzzer: every file named on the command
// line (or found in a named folder) is fed as it is, then a fixed number of
// deterministic mutations of those inputs and of random bytes. This keeps the
// fuzz targets built and exercised by the ordinary test run with gcc.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> readFile(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void run(const std::vector<uint8_t>& input)
{
    // A copy of exactly the input's size, so a read past the end is caught by
    // the sanitizers when they are on.
    std::vector<uint8_t> copy(input);
    LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
}

} // namespace

int main(int argc, char** argv)
{
    long runs = 1000;
    std::vector<std::vector<uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::strtol(argv[++i], nullptr, 10);
            continue;
        }
        std::filesystem::path p(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(p, ec)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p, ec))
                if (e.is_regular_file())
                    seeds.push_back(readFile(e.path()));
        } else if (std::filesystem::is_regular_file(p, ec)) {
            seeds.push_back(readFile(p));
        }
    }
    seeds.push_back({});
    for (const auto& s : seeds)
        run(s);

    std::mt19937 rng(12345);
    for (long n = 0; n < runs; ++n) {
        std::vector<uint8_t> input;
        if (n % 4 == 0 || seeds.size() == 1) {
            input.resize(rng() % 4096);
            for (auto& b : input)
                b = static_cast<uint8_t>(rng());
        } else {
            input = seeds[rng() % seeds.size()];
            const int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                switch (rng() % 4) {
                case 0: // flip bytes
                    if (!input.empty())
                        input[rng() % input.size()] = static_cast<uint8_t>(rng());
                    break;
                case 1: // truncate
                    if (!input.empty())
                        input.resize(rng() % input.size());
                    break;
                case 2: // insert bytes
                    input.insert(input.begin() + static_cast<long>(input.empty() ? 0 : rng() % input.size()),
                                 1 + rng() % 16, static_cast<uint8_t>(rng()));
                    break;
                default: // extreme values
                    if (input.size() >= 4) {
                        const size_t at = rng() % (input.size() - 3);
                        const uint8_t v = (rng() & 1) ? 0xFF : 0x00;
                        std::memset(input.data() + at, v, 4);
                    }
                    break;
                }
            }
        }
        run(input);
    }
    std::printf("%zu seeds, %ld mutated inputs: no crash\n", seeds.size(), runs);
    return 0;
}
