// Which account a USER/PASS pair opens. The accounts are tried in order: the
// service account's full-access and card-only passwords, then the account
// configured in the main program's settings. User names are compared without
// regard to case, passwords exactly.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ftp {

enum class FtpAccount { None, FullAccess, CardOnly, Configured };

// One account a user name may open, with the check of a typed password.
struct LoginCheck {
    FtpAccount account;
    std::function<bool(const std::string& typed)> verify;
};

// The checks for a user name, in order; none for a name no account has.
// Reads the service account and the configured account at every call.
std::vector<LoginCheck> LoginChecks(const std::string& user);

// Runs the checks in order; the first that verifies wins. A name without any
// check is verified once against `dummy` (whose answer is ignored), so that
// a refusal costs the same work whether the name exists or not.
FtpAccount MatchLogin(const std::vector<LoginCheck>& checks, const std::string& typed,
                      const std::function<bool(const std::string& typed)>& dummy);

// MatchLogin over LoginChecks, with a fixed hash of no account as the dummy.
FtpAccount CheckLogin(const std::string& user, const std::string& typed);

}  // namespace ftp
