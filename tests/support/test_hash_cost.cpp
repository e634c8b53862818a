// Linked into the test programs that hash passwords: they hash at the lowest
// cost from program start on. The test that checks the production cost sets
// it for its own hashes.
#include "core/password.h"

namespace {

[[maybe_unused]] const bool kTestCost = [] {
    SetPasswordHashCost(PasswordHashCost::Test);
    return true;
}();

}  // namespace
