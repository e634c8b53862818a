// The table of a text catalogue library: (TID, text) pairs.
//
// Every text catalogue library (OstrelTID.dll and its translations) is one
// table source that defines kTextTable, linked with the shared lookup export
// GetTIDString. The table is constant data: nothing builds it at load time and
// nothing can reach it half-built.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ostrel_text {

// One text of a catalogue. The text may be empty (an empty unit, an unnamed
// parameter); it is never null.
struct TextEntry {
    std::int32_t tid;
    const wchar_t* text;
};

struct TextTable {
    const TextEntry* entries;
    int count;
};

// True when no TID stands twice in the table; table sources check it at
// compile time, so a doubled row cannot make a later text unreachable.
template <std::size_t N> constexpr bool TidsAreUnique(const TextEntry (&entries)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        for (std::size_t j = i + 1; j < N; ++j) {
            if (entries[i].tid == entries[j].tid)
                return false;
        }
    }
    return true;
}

// The description and file version of a catalogue library, kept in a section
// of its own in the file, as the version resource of the panel's libraries.
// Nothing reads them at run time.
#define OSTREL_TEXT_CATALOGUE_VERSION(description, version)                                                            \
    [[gnu::used, gnu::section(".ostrel_version")]] constexpr char kVersionInfo[] = description " " version

// The catalogue of the library being linked; defined by its table source.
extern const TextTable kTextTable;

}  // namespace ostrel_text
