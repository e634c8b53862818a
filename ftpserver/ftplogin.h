// Which account a USER/PASS pair opens. The accounts are tried in order: the
// service account's full-access and card-only passwords, then the account
// configured in the main program's settings. User names are compared without
// regard to case, passwords exactly.
#pragma once

#include <cstddef>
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

// What one PASS may cost: the checks of the user name, in order (none for a
// name no account has), and how many verifications a refused PASS runs
// whatever the name: the most checks any name has at the moment (at least
// one), made up with verifications against a hash of no account. Reads the
// service account and the configured account at every call.
struct LoginPlan {
    std::vector<LoginCheck> checks;
    size_t verifications = 1;
};
LoginPlan PlanLogin(const std::string& user);

// Runs the checks in order; the first that verifies wins. When none does, the
// dummy runs until `verifications` verifications were made in all, so that a
// refusal costs the same work whether the name exists or not.
FtpAccount MatchLogin(const std::vector<LoginCheck>& checks, const std::string& typed, size_t verifications,
                      const std::function<bool(const std::string& typed)>& dummy);

// A verification against a fixed hash of no account; its answer is meaningless.
bool DummyVerify(const std::string& typed);

// MatchLogin over PlanLogin, with DummyVerify as the dummy.
FtpAccount CheckLogin(const std::string& user, const std::string& typed);

}  // namespace ftp
