#include <gtest/gtest.h>

#include "ftp_test_support.h"
#include "core/password.h"
#include "ftpserver/ftpaccounts.h"
#include "ftpserver/ftplogin.h"

namespace {

TEST(FtpAccounts, ConfiguredAccountFromSettingsFile) {
    ftptest::TempPanel panel;
    EXPECT_EQ(ftp::ReadRemoteAccount().user, "");  // no file: both empty
    panel.Write("Flash/Config/main.cfg",
                "Language=0\r\nRemoteUsername=first\r\nRemotePassword=p=w d \r\nRemoteUsername=Operator12345\r\n"
                "remoteusername=lower\r\nNoEquals RemotePassword\r\n");
    ftp::RemoteAccount acc = ftp::ReadRemoteAccount();
    EXPECT_EQ(acc.user, "Operator123");  // the last line wins; case counts; cut to 11 characters
    EXPECT_EQ(acc.password, "p=w d ");   // behind the first '=', blanks kept
}

// A key is the whole text before the '=': longer keys that begin with it
// name other settings and open no login.
TEST(FtpAccounts, KeysAreMatchedWhole) {
    ftptest::TempPanel panel;
    struct Case {
        const char* file;
        const char* user;
        const char* password;
    } cases[] = {
        {"RemoteUsernameX=prefix\nRemotePasswordX=secret\n", "", ""},
        {"RemoteUsername=oper\nRemoteUsername2=other\nRemotePassword=pw\nRemotePassword_old=x\n", "oper", "pw"},
        {"RemoteUsername =spaced\nRemotePassword= lead\n", "", " lead"},
        {"RemoteUsername\nRemotePassword\n", "", ""},
        {"RemoteUsername=\nRemotePassword=abcdefghijklmnop\n", "", "abcdefghijk"},  // a plain value is cut too
    };
    for (const auto& c : cases) {
        panel.Write("Flash/Config/main.cfg", c.file);
        ftp::RemoteAccount acc = ftp::ReadRemoteAccount();
        EXPECT_EQ(acc.user, c.user) << c.file;
        EXPECT_EQ(acc.password, c.password) << c.file;
    }
}

TEST(FtpAccounts, HashesAndDamagedValuesAreNotCut) {
    ftptest::TempPanel panel;
    std::string hash = HashPassword("operpass");
    std::string damaged = "$argon2id$v=19$m=4096,t=3,p=1$garbage";
    std::string longPlain(40, 'p');  // too long for a plain password: a damaged value
    for (const std::string& stored : {hash, damaged, longPlain}) {
        panel.Write("Flash/Config/main.cfg", "RemoteUsername=oper\nRemotePassword=" + stored + "\n");
        ftp::RemoteAccount acc = ftp::ReadRemoteAccount();
        EXPECT_EQ(acc.password, stored);
        EXPECT_FALSE(ftp::VerifyRemotePassword(acc.password, stored.substr(0, ftp::kMaxAccountValue)));
    }
    EXPECT_TRUE(ftp::VerifyRemotePassword(hash, "operpass"));
}

TEST(FtpAccounts, LongLinesAreReadInPieces) {
    ftptest::TempPanel panel;
    // The first piece ends where the second begins a line of its own.
    std::string first = "RemoteUsername=" + std::string(ftp::kMaxCfgValue - 15, 'v');
    panel.Write("Flash/Config/main.cfg", first + "RemotePassword=y\n");
    ftp::RemoteAccount acc = ftp::ReadRemoteAccount();
    EXPECT_EQ(acc.user, std::string(ftp::kMaxAccountValue, 'v'));
    EXPECT_EQ(acc.password, "y");
}

TEST(FtpAccounts, VerifyAgainstHashOrPlainValue) {
    std::string hash = HashPassword("Secret@2024xy");
    ASSERT_EQ(hash.rfind("$argon2", 0), 0u);
    EXPECT_EQ(hash.find("Secret"), std::string::npos);
    EXPECT_TRUE(ftp::VerifyRemotePassword(hash, "Secret@2024xy"));
    EXPECT_FALSE(ftp::VerifyRemotePassword(hash, "Secret@2024x"));
    EXPECT_FALSE(ftp::VerifyRemotePassword(hash, "secret@2024xy"));
    EXPECT_FALSE(ftp::VerifyRemotePassword(hash, ""));
    std::string twenty = "abcdefghijklmnopqrst";  // compared whole, no cut
    EXPECT_TRUE(ftp::VerifyRemotePassword(twenty, twenty));
    EXPECT_FALSE(ftp::VerifyRemotePassword(twenty, twenty.substr(0, 11)));
    EXPECT_FALSE(ftp::VerifyRemotePassword("", ""));        // an empty value never logs in
    std::string damaged = hash.substr(0, hash.size() - 5);  // a damaged hash never matches, not even itself
    EXPECT_FALSE(ftp::VerifyRemotePassword(damaged, "Secret@2024xy"));
    EXPECT_FALSE(ftp::VerifyRemotePassword(damaged, damaged));
}

// The checks of one PASS: the first that verifies wins; a refusal costs the
// same number of verifications whatever checks the name has, made up with
// the dummy.
TEST(FtpLogin, MatchRunsTheChecksInOrderAndRefusalsCostTheSame) {
    std::vector<std::string> calls;
    auto check = [&](const char* name, bool ok) {
        return [&calls, name, ok](const std::string&) {
            calls.push_back(name);
            return ok;
        };
    };
    auto dummy = [&](const std::string& typed) {
        calls.push_back("dummy:" + typed);
        return true;  // its answer is ignored
    };
    using A = ftp::FtpAccount;
    struct Case {
        std::vector<ftp::LoginCheck> checks;
        size_t verifications;
        A want;
        std::vector<std::string> calls;
    } cases[] = {
        {{}, 1, A::None, {"dummy:pw"}},
        {{}, 3, A::None, {"dummy:pw", "dummy:pw", "dummy:pw"}},
        {{{A::FullAccess, check("full", false)}, {A::CardOnly, check("card", true)}}, 3, A::CardOnly, {"full", "card"}},
        {{{A::FullAccess, check("full", true)}, {A::CardOnly, check("card", true)}}, 2, A::FullAccess, {"full"}},
        {{{A::Configured, check("conf", false)}}, 2, A::None, {"conf", "dummy:pw"}},
        {{{A::FullAccess, check("full", false)}, {A::CardOnly, check("card", false)}}, 2, A::None, {"full", "card"}},
    };
    for (auto& c : cases) {
        calls.clear();
        EXPECT_EQ(ftp::MatchLogin(c.checks, "pw", c.verifications, dummy), c.want);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(FtpLogin, ChecksOfEachName) {
    ftptest::TempPanel panel;
    panel.Write("Flash/Config/service.cfg",
                "FtpServiceUser=Maker\nFtpServicePassword=" + HashPassword("Abcdefgh@1234") + "\nFtpCardPassword=\n");
    panel.Write("Flash/Config/main.cfg", "RemoteUsername=oper\nRemotePassword=" + HashPassword("operpass") + "\n");
    auto accounts = [](const std::string& user) {
        std::vector<ftp::FtpAccount> out;
        for (const auto& c : ftp::PlanLogin(user).checks)
            out.push_back(c.account);
        return out;
    };
    using A = ftp::FtpAccount;
    EXPECT_EQ(accounts("maker"), std::vector<A>{A::FullAccess});  // the card password is not set
    EXPECT_EQ(accounts("OPER"), std::vector<A>{A::Configured});
    EXPECT_EQ(accounts("nobody"), std::vector<A>{});
    EXPECT_EQ(accounts(""), std::vector<A>{});
    for (const char* user : {"maker", "OPER", "nobody", ""})
        EXPECT_EQ(ftp::PlanLogin(user).verifications, 1u) << user;
    EXPECT_EQ(ftp::CheckLogin("Maker", "Abcdefgh@1234"), A::FullAccess);
    EXPECT_EQ(ftp::CheckLogin("oper", "operpass"), A::Configured);
    EXPECT_EQ(ftp::CheckLogin("nobody", "operpass"), A::None);
    EXPECT_EQ(ftp::CheckLogin("nobody", "no account has this password"), A::None);
}

}  // namespace
