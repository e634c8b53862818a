// Parameter descriptions of the charger, PID 0x89.
// Library OstrelPID89.dll: 51 entries, looked up in this order.
#include "catalogues/params/tables/charger.h"

namespace {
constexpr auto kTable = charger::ChargerTable<charger::kPid89>();
static_assert(kTable.size() == 51);
}  // namespace

const ParamInfoEntry* const kParamInfoTable = kTable.data();
const std::size_t kParamInfoCount = kTable.size();
