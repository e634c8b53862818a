// Parameter descriptions of the charger, PID 0x81.
// Library OstrelPID81.dll: 39 entries, looked up in this order.
#include "catalogues/params/tables/charger.h"

namespace {
constexpr auto kTable = charger::ChargerTable<charger::kPid81>();
static_assert(kTable.size() == 39);
}  // namespace

const ParamInfoEntry* const kParamInfoTable = kTable.data();
const std::size_t kParamInfoCount = kTable.size();
