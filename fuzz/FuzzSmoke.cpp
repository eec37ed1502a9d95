// A short, deterministic fuzz run that needs no special compiler: each seed
// file, then many mutations of it, through the target its extension names.
// Also the inputs that once crashed the converter. Run by the test command;
// scripts/fuzz.sh runs the same targets under libFuzzer and the sanitizers.
//
//   fuzz_smoke ITERATIONS SEED...
#include "FuzzTargets.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PokeU32(Bytes& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4 && at + size_t(k) < b.size(); ++k)
        b[at + size_t(k)] = uint8_t(v >> (8 * (3 - k)));
}

// One random change of the kinds that break readers: flipped bits, size and
// count fields set to extremes, cuts, and repeated runs.
Bytes Mutate(Bytes b, std::mt19937& random) {
    if (b.empty())
        return b;
    const auto at = [&] { return size_t(random() % b.size()); };
    for (int n = 1 + int(random() % 4); n > 0; --n) {
        switch (random() % 5) {
        case 0:
            b[at()] ^= uint8_t(1u << (random() % 8));
            break;
        case 1: {
            static const uint32_t extremes[] = {0,          1,          7,          8,         9,
                                                0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
            PokeU32(b, at(), extremes[random() % std::size(extremes)]);
            break;
        }
        case 2:
            b.resize(at());
            if (b.empty())
                return b;
            break;
        case 3: {
            const size_t from = at(), length = std::min<size_t>(b.size() - from, 1 + random() % 64);
            const Bytes run(b.begin() + long(from), b.begin() + long(from + length));
            b.insert(b.begin() + long(at()), run.begin(), run.end());
            break;
        }
        default:
            b[at()] = uint8_t(random());
        }
    }
    return b;
}

// Inputs that crashed the converter before: a movie of 25,000 nested boxes.
Bytes NestedBoxes() {
    Bytes b = {0, 0, 0, 20, 'f', 't', 'y', 'p', 'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' '};
    const int depth = 25000;
    for (int i = 0; i < depth; ++i) {
        b.resize(b.size() + 8);
        PokeU32(b, b.size() - 8, uint32_t(8 * (depth - i)));
        const char* type = i == 0 ? "moov" : "trak";
        std::copy(type, type + 4, b.end() - 4);
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_smoke ITERATIONS SEED...\n");
        return 2;
    }
    const long iterations = std::strtol(argv[1], nullptr, 10);
    const auto started = std::chrono::steady_clock::now();
    std::mt19937 random(20261215);
    long runs = 0;

    const Bytes nested = NestedBoxes();
    FuzzMovie(nested.data(), nested.size());
    ++runs;
    for (int i = 2; i < argc; ++i) {
        const std::string seed = argv[i];
        void (*target)(const uint8_t*, size_t) = nullptr;
        if (seed.ends_with(".motion.jpg") || seed.ends_with(".motion.heic"))
            target = FuzzMotionPhoto;
        else if (seed.ends_with(".mov"))
            target = FuzzMovie;
        else if (seed.ends_with(".jpg"))
            target = FuzzJpeg;
        else if (seed.ends_with(".heic"))
            target = FuzzHeif;
        else if (seed.ends_with(".ini"))
            target = FuzzIni;
        else if (seed.ends_with(".ppm"))
            target = FuzzGif;
        // Videos are decoded, which takes longer: fewer of them.
        long rounds = iterations;
        if (seed.ends_with(".mp4") || seed.ends_with(".mkv") || seed.ends_with(".ts")) {
            target = FuzzMedia;
            rounds = std::min(iterations, 150L);
        }
        const Bytes bytes = Read(seed);
        if (!target || bytes.empty()) {
            std::fprintf(stderr, "fuzz_smoke: no target or no bytes for %s\n", seed.c_str());
            return 2;
        }
        target(bytes.data(), bytes.size());
        for (long n = 0; n < rounds; ++n) {
            const Bytes input = Mutate(bytes, random);
            target(input.data(), input.size());
        }
        runs += rounds + 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("fuzz_smoke: %ld inputs in %.1f s, no crash\n", runs, seconds);
    return 0;
}
