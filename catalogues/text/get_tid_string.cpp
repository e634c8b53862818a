// GetTIDString, the one export of every text catalogue library.
//
// BOOL GetTIDString(int tid, CString* text)
//   Scans the library's table from the first entry on; the first entry whose
//   TID equals tid wins: *text becomes a copy of its text (owned by the caller,
//   valid after the library is freed) and the result is TRUE. A TID that the
//   table lacks gives FALSE and leaves *text exactly as it was.
#include "catalogues/text/text_table.h"
#include "platform/cstring.h"
#include "platform/library.h"

namespace ostrel_text {
namespace {

const TextEntry* FindEntry(const TextTable& table, std::int32_t tid) {
    for (int i = 0; i < table.count; ++i) {
        if (table.entries[i].tid == tid)
            return &table.entries[i];
    }
    return nullptr;
}

}  // namespace
}  // namespace ostrel_text

OSTREL_EXPORT BOOL GetTIDString(int tid, CString* text) {
    if (text == nullptr)
        return FALSE;
    const ostrel_text::TextEntry* entry = ostrel_text::FindEntry(ostrel_text::kTextTable, tid);
    if (entry == nullptr)
        return FALSE;
    *text = entry->text;
    return TRUE;
}
