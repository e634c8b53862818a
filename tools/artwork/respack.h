// The picture pack a bitmap library carries: a table of resources (numeric
// id and name) and their 24-bit BMP file images, built by the generator and
// embedded into the library.
//
// Layout (little-endian): "ORES", u32 count, then count entries of
// { u32 id, char name[48], u32 offset, u32 size }, then the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace respack {

struct Entry {
    std::uint32_t id;
    char name[48];
    std::uint32_t offset;
    std::uint32_t size;
};

inline std::uint32_t Get32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Finds a resource by id (name null) or by name; returns its data or null.
inline const void* Find(const unsigned char* pack, std::size_t packSize, std::uint32_t id, const char* name,
                        std::size_t* size) {
    if (!pack || packSize < 8 || std::memcmp(pack, "ORES", 4) != 0)
        return nullptr;
    std::uint32_t count = Get32(pack + 4);
    const std::size_t entrySize = 4 + 48 + 4 + 4;
    if (count > (packSize - 8) / entrySize)
        return nullptr;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* e = pack + 8 + i * entrySize;
        bool match = name ? std::strncmp(reinterpret_cast<const char*>(e + 4), name, 48) == 0 : Get32(e) == id;
        if (!match)
            continue;
        std::uint32_t off = Get32(e + 52), len = Get32(e + 56);
        if (off > packSize || len > packSize - off)
            return nullptr;
        if (size)
            *size = len;
        return pack + off;
    }
    return nullptr;
}

}  // namespace respack
