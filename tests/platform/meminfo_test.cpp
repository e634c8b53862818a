// The memory figures read from a meminfo text are the ones that a line by
// line formatted scan (fgets and sscanf "%63[^:]: %llu") of the same text
// gives, whatever the text holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/memory.h"
#include "platform/testroot.h"

namespace {

struct Figures {
    unsigned long long total = 0, avail = 0;  // bytes
    bool operator==(const Figures&) const = default;
};

// The figures as the formatted scan takes them: the file's keys, the
// fallback without MemAvailable and the cap at the total; none without
// MemTotal.
std::optional<Figures> ScannedFigures(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
        return std::nullopt;
    unsigned long long total = 0, avail = 0, freeKb = 0, buffers = 0, cached = 0;
    bool haveTotal = false, haveAvail = false;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        unsigned long long v = 0;
        char key[64];
        if (std::sscanf(line, "%63[^:]: %llu", key, &v) != 2)
            continue;
        if (!std::strcmp(key, "MemTotal"))
            total = v, haveTotal = true;
        else if (!std::strcmp(key, "MemAvailable"))
            avail = v, haveAvail = true;
        else if (!std::strcmp(key, "MemFree"))
            freeKb = v;
        else if (!std::strcmp(key, "Buffers"))
            buffers = v;
        else if (!std::strcmp(key, "Cached"))
            cached = v;
        if (haveTotal && haveAvail)
            break;
    }
    std::fclose(f);
    if (!haveTotal)
        return std::nullopt;
    if (!haveAvail)
        avail = freeKb + buffers + cached;
    return Figures{total * 1024, std::min(avail, total) * 1024};
}

std::optional<Figures> ReadFigures() {
    ULONGLONG total = 0, avail = 0;
    if (!GetPhysicalMemory(&total, &avail))
        return std::nullopt;
    return Figures{total, avail};
}

std::string Text(const std::optional<Figures>& f) {
    return f ? std::to_string(f->total) + " bytes, " + std::to_string(f->avail) + " available" : "none";
}

TEST(MemInfo, FiguresAreTheFormattedScans) {
    TempPanelRoot root;
    const std::string fake = root.HostPath("meminfo");
    const std::string longLine = "Comment: " + std::string(300, 'x') + "\n";
    // A key that a line cut at 255 bytes starts again, and one whose value
    // the cut splits.
    const std::string cutKey = std::string(255, 'y') + "MemTotal: 777 kB\nMemAvailable: 7 kB\n";
    const std::string cutValue = "MemTotal:" + std::string(244, ' ') + "12345 kB\nMemAvailable: 5 kB\n";
    // A text with NULs in it, whole.
    const auto bytes = []<std::size_t N>(const char(&s)[N]) { return std::string(s, N - 1); };
    std::ifstream system("/proc/meminfo");
    const std::string systemText{std::istreambuf_iterator<char>(system), std::istreambuf_iterator<char>()};
    const std::string texts[] = {
        systemText,
        "",
        "MemTotal:       16318412 kB\nMemFree:         1237004 kB\nMemAvailable:   11243148 kB\n"
        "Buffers:          650164 kB\nCached:          9263740 kB\nSwapCached:            0 kB\n",
        // Without MemAvailable: free + buffers + cached, in any order, some missing.
        "MemTotal: 8000 kB\nMemFree: 1000 kB\nBuffers: 200 kB\nCached: 300 kB\n",
        "Cached: 300 kB\nMemFree: 1000 kB\nMemTotal: 8000 kB\n",
        "MemTotal: 8000 kB\nBuffers: 200 kB\n",
        "MemTotal: 8000 kB\n",
        "MemTotal: 8000 kB\nMemFree: 7000 kB\nBuffers: 2000 kB\n",  // more than the total
        // Without MemTotal.
        "MemFree: 1000 kB\nMemAvailable: 900 kB\n",
        "garbage\n",
        // Keys repeated: the first pair of both ends the read.
        "MemTotal: 100 kB\nMemTotal: 200 kB\nMemAvailable: 50 kB\nMemTotal: 300 kB\nMemAvailable: 60 kB\n",
        "MemFree: 1 kB\nMemTotal: 100 kB\nMemFree: 2 kB\nCached: 3 kB\nCached: 4 kB\n",
        // Keys that are nearly the names.
        "MemTotal : 100 kB\nmemtotal: 200 kB\n MemTotal: 300 kB\nMemTotalX: 400 kB\nMemTotal: 500 kB\n",
        "MemTotal: 100 kB\nMemAvailableX: 1 kB\nMem: 2 kB\nMemAvailable:3 kB\n",
        "MemTotal:: 100 kB\nMemTotal:100kB\n",
        // Values: none, signs, white space, other text after, beyond 64 bits.
        "MemTotal: kB\nMemTotal:\nMemTotal:\t\v\f\r 900 kB\n",
        "MemTotal: +900 kB\nMemAvailable: -1 kB\n",
        "MemTotal: - 900 kB\nMemTotal: +-9 kB\nMemTotal: 0x10 kB\n",
        "MemTotal: 18446744073709551615 kB\nMemAvailable: 18446744073709551616 kB\n",
        "MemTotal: 99999999999999999999999 kB\nMemAvailable: -99999999999999999999999 kB\n",
        "MemTotal: 00000000000000000000000000042 kB\nMemAvailable: 7kB and more\n",
        // Line ends: none at the end, CR LF, a NUL in a line.
        "MemTotal: 100 kB\nMemAvailable: 40",
        "MemTotal: 100 kB\r\nMemAvailable: 40 kB\r\n",
        bytes("MemTotal: 1\0"
              "00 kB\nMemAvailable: 40 kB\n"),
        bytes("MemTo\0tal: 100 kB\nMemTotal: 300 kB\n"),
        bytes("MemTotal: 100 kB\nMemAvailable:\0 40 kB\nMemAvailable: 50 kB\n"),
        // Lines longer than a line's buffer.
        longLine + "MemTotal: 100 kB\n" + longLine + "MemAvailable: 50 kB\n",
        cutKey,
        cutValue,
        std::string(5000, '\n') + "MemTotal: 100 kB\n" + std::string(9000, 'z') + "\nMemAvailable: 9 kB\n",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 120)));
        {
            std::ofstream f(fake, std::ios::binary | std::ios::trunc);
            f << text;
        }
        SetMemInfoPath(fake);
        const std::optional<Figures> scanned = ScannedFigures(fake);
        const std::optional<Figures> read = ReadFigures();
        EXPECT_EQ(Text(read), Text(scanned));
    }
    SetMemInfoPath(root.HostPath("absent"));
    EXPECT_EQ(ReadFigures(), std::nullopt);
    SetMemInfoPath("");
    ASSERT_TRUE(ReadFigures().has_value());
    EXPECT_GT(ReadFigures()->total, 0u);
}

}  // namespace
