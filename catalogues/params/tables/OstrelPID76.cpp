// Parameter descriptions of the neutraliser, PID 0x76.
// Library OstrelPID76.dll: 71 entries, looked up in this order.
#include "catalogues/params/tables/neutraliser76.h"

const ParamInfoEntry* const kParamInfoTable = kNeutraliser76Table;
const std::size_t kParamInfoCount = std::size(kNeutraliser76Table);
