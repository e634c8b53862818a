#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/password.h"
#include "core/service_codes.h"
#include "core/settings.h"
#include "test_settings_support.h"

using testsupport::PanelFixture;

namespace {

class Passwords : public PanelFixture {
protected:
    std::filesystem::path MainCfg() const { return Host("Flash/Config/main.cfg"); }
    std::filesystem::path ServiceCfg() const { return Host("Flash/Config/service.cfg"); }
    void SetUp() override {
        PanelFixture::SetUp();
        ResetServiceCodesForTest();
    }
    void TearDown() override {
        ResetServiceCodesForTest();
        PanelFixture::TearDown();
    }
};

TEST_F(Passwords, HashRoundTrip) {
    const std::string hash = HashPassword("Secret-20-characters");
    ASSERT_FALSE(hash.empty());
    EXPECT_TRUE(IsPasswordHash(hash));
    EXPECT_LT(hash.size(), SETTING_PASSWORD_STORE);
    EXPECT_EQ(hash.find("Secret"), std::string::npos);
    EXPECT_TRUE(VerifyStoredPassword(hash, "Secret-20-characters"));
    EXPECT_FALSE(VerifyStoredPassword(hash, "secret-20-characters"));
    EXPECT_FALSE(VerifyStoredPassword(hash, "Secret-20-character"));
    EXPECT_FALSE(VerifyStoredPassword(hash, ""));
    // Salted: the same password hashes differently each time.
    EXPECT_NE(HashPassword("Secret-20-characters"), hash);
}

// The test programs hash at the lowest cost; the panel hashes at the
// production limits, and a hash made there is checked at its own cost.
TEST_F(Passwords, PanelHashesAtTheProductionCost) {
    ASSERT_EQ(CurrentPasswordHashCost(), PasswordHashCost::Test);
    struct ProductionCost {
        ProductionCost() { SetPasswordHashCost(PasswordHashCost::Production); }
        ~ProductionCost() { SetPasswordHashCost(PasswordHashCost::Test); }
    } production;
    const std::string hash = HashPassword("Secret-20-characters");
    EXPECT_EQ(hash.rfind("$argon2id$v=19$m=" + std::to_string(PASSWORD_HASH_MEMLIMIT / 1024) +
                             ",t=" + std::to_string(PASSWORD_HASH_OPSLIMIT) + ",p=1$",
                         0),
              0u)
        << hash;
    EXPECT_TRUE(IsPasswordHash(hash));
    EXPECT_TRUE(VerifyStoredPassword(hash, "Secret-20-characters"));
    EXPECT_FALSE(VerifyStoredPassword(hash, "Secret-20-characterz"));
    SetPasswordHashCost(PasswordHashCost::Test);
    EXPECT_EQ(HashPassword("Secret-20-characters").rfind("$argon2id$v=19$m=8,t=1,p=1$", 0), 0u);
}

TEST_F(Passwords, StoredFormsAndWhatTheyMatch) {
    const std::string hash = HashPassword("pw");
    std::string cut = hash.substr(0, hash.size() - 5);
    std::string costly = hash;
    costly.replace(costly.find("m=") + 2, costly.find(',') - costly.find("m=") - 2, "4194304");
    struct Case {
        const char* name;
        std::string stored;
        std::string typed;
        bool match;
    };
    const Case cases[] = {
        {"empty matches only empty", "", "", true},
        {"empty does not match text", "", "x", false},
        {"plain from an older file", "abc", "abc", true},
        {"plain compared whole", "abc", "abcd", false},
        {"plain is case-sensitive", "abc", "ABC", false},
        {"damaged hash never matches", cut, "pw", false},
        {"hash asking for 4 GiB refused", costly, "pw", false},
        {"long non-hash text never matches", std::string(40, 'a'), std::string(40, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VerifyStoredPassword(c.stored, c.typed), c.match) << c.name;
    EXPECT_FALSE(IsPasswordHash(cut));
    EXPECT_FALSE(IsPasswordHash(costly));
    EXPECT_FALSE(IsPasswordHash("$argon2i$v=19$m=4096,t=3,p=1$c2FsdA$aGFzaA"));
}

TEST_F(Passwords, SettingPasswordIsStoredHashedAndVerified) {
    EXPECT_TRUE(IsSettingPasswordEmpty(TheSettings(), PasswordSetting::Advanced));
    ASSERT_TRUE(SetSettingPassword(TheSettings(), PasswordSetting::Advanced, L"Caf\xE9-12345678901234"));
    EXPECT_FALSE(IsSettingPasswordEmpty(TheSettings(), PasswordSetting::Advanced));
    EXPECT_TRUE(IsPasswordHash(TheSettings().AdvancedPassword));
    EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Advanced, L"Caf\xE9-12345678901234"));
    EXPECT_FALSE(VerifySettingPassword(TheSettings(), PasswordSetting::Advanced, L"Cafe-12345678901234"));
    EXPECT_FALSE(VerifySettingPassword(TheSettings(), PasswordSetting::Expert, L"Caf\xE9-12345678901234"));
    // 21 characters is more than the setting holds: refused, value unchanged.
    const std::string before = TheSettings().AdvancedPassword;
    EXPECT_FALSE(SetSettingPassword(TheSettings(), PasswordSetting::Advanced, L"123456789012345678901"));
    EXPECT_EQ(before, TheSettings().AdvancedPassword);
    // Empty clears: no password.
    ASSERT_TRUE(SetSettingPassword(TheSettings(), PasswordSetting::Advanced, L""));
    EXPECT_TRUE(IsSettingPasswordEmpty(TheSettings(), PasswordSetting::Advanced));
}

TEST_F(Passwords, PlainValuesOfAnOlderFileAreUpgradedToHashes) {
    testsupport::WriteHostFile(MainCfg(),
                               "AdvancedPassword=adv\r\nExpertPassword=\r\nRemotePassword=ftp-pass\r\nLanguage=2\r\n");
    ReadMainCfg(TheSettings());
    EXPECT_TRUE(IsPasswordHash(TheSettings().AdvancedPassword));
    EXPECT_TRUE(IsPasswordHash(TheSettings().RemotePassword));
    EXPECT_TRUE(IsSettingPasswordEmpty(TheSettings(), PasswordSetting::Expert));
    EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Advanced, L"adv"));
    EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Remote, L"ftp-pass"));

    // The file was written back whole, hashed, and never holds the plain text.
    const std::string file = testsupport::ReadHostFile(MainCfg());
    EXPECT_EQ(file, BuildMainCfgText(TheSettings()));
    EXPECT_EQ(file.find("=adv"), std::string::npos);
    EXPECT_EQ(file.find("ftp-pass"), std::string::npos);
    EXPECT_NE(file.find("ExpertPassword=\r\n"), std::string::npos);
    EXPECT_NE(file.find("Language=2\r\n"), std::string::npos);

    // Read again: the hashes are kept as they are.
    const std::string hash = TheSettings().AdvancedPassword;
    ResetSettingsForTest();
    ReadMainCfg(TheSettings());
    EXPECT_EQ(hash, TheSettings().AdvancedPassword);
    EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Advanced, L"adv"));
}

// A start that rewrites main.cfg for its plain password writes every other
// value back as the file gave it, outside the System screen's ranges too:
// read, written back and read again, the numbers stay the operator's.
TEST_F(Passwords, TheUpgradeRewriteKeepsTheOtherValuesAsTheFileGaveThem) {
    const char* const lines[] = {"BuzzerFrequency=1000\r\n", "BuzzerBeepLength=500\r\n", "RescanExtBoxTimer=100\r\n",
                                 "Language=2\r\n"};
    std::string file = "ExpertPassword=plain\r\n";
    for (const char* line : lines)
        file += line;
    testsupport::WriteHostFile(MainCfg(), file);
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read == 0 ? "the upgrade's read" : "the next start's read");
        ResetSettingsForTest();
        ReadMainCfg(TheSettings());
        EXPECT_EQ(TheSettings().BuzzerFrequency.load(), 1000);
        EXPECT_EQ(TheSettings().BuzzerBeepLength.load(), 500);
        EXPECT_EQ(TheSettings().RescanExtBoxTimer.load(), 100);
        EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Expert, L"plain"));
        const std::string written = testsupport::ReadHostFile(MainCfg());
        EXPECT_EQ(written.find("=plain"), std::string::npos);
        for (const char* line : lines)
            EXPECT_NE(written.find(line), std::string::npos) << line << written;
    }
}

TEST_F(Passwords, AnEditedPasswordIsHashedWhenWritten) {
    std::strcpy(TheSettings().ExpertPassword, "typed-in-clear");  // as the System screen may store it
    ASSERT_TRUE(WriteMainCfg(TheSettings()));
    EXPECT_TRUE(IsPasswordHash(TheSettings().ExpertPassword));
    EXPECT_EQ(testsupport::ReadHostFile(MainCfg()).find("typed-in-clear"), std::string::npos);
    EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Expert, L"typed-in-clear"));
}

TEST_F(Passwords, ChecksRunSafelyFromManyThreads) {
    ASSERT_TRUE(SetSettingPassword(TheSettings(), PasswordSetting::Remote, L"pw"));
    std::atomic<int> good{0}, bad{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 2; ++k) {
                if (VerifySettingPassword(TheSettings(), PasswordSetting::Remote, i % 2 ? L"pw" : L"no"))
                    ++good;
                else
                    ++bad;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(good.load(), 4);
    EXPECT_EQ(bad.load(), 4);
}

TEST_F(Passwords, ServiceCodesAreProvisionedHashedAndDisabledWhenEmpty) {
    // A missing file: every code disabled, a template written for provisioning.
    EXPECT_FALSE(ReadServiceCfg());
    for (size_t i = 0; i < SERVICE_CODE_COUNT; ++i) {
        const ServiceCode code = static_cast<ServiceCode>(i);
        EXPECT_FALSE(IsServiceCodeSet(code));
        EXPECT_FALSE(VerifyServiceCode(code, L""));  // empty never matches
    }
    EXPECT_EQ(testsupport::ReadHostFile(ServiceCfg()), BuildServiceCfgText());

    // The maker provisions plain values; the next read hashes them.
    testsupport::WriteHostFile(ServiceCfg(), "FtpServiceUser=service\r\nServiceAccessCode=abcdefghi\r\n"
                                             "MakerAccessCode2=12345678\r\nExpertResetCode=654321\r\n"
                                             "FtpServicePassword=Abcdefgh@1234\r\nFtpCardPassword=4321\r\n");
    ASSERT_TRUE(ReadServiceCfg());
    const std::string file = testsupport::ReadHostFile(ServiceCfg());
    for (const char* secret : {"abcdefghi", "12345678", "654321", "Abcdefgh@1234", "=4321"})
        EXPECT_EQ(file.find(secret), std::string::npos) << secret;
    EXPECT_NE(file.find("FtpServiceUser=service\r\n"), std::string::npos);
    EXPECT_NE(file.find("MakerAccessCode1=\r\n"), std::string::npos);

    EXPECT_TRUE(VerifyServiceCode(ServiceCode::ServiceAccess, L"abcdefghi"));
    EXPECT_FALSE(VerifyServiceCode(ServiceCode::ServiceAccess, L"abcdefgh"));
    EXPECT_TRUE(VerifyServiceCode(MakerAccessCode(2), L"12345678"));
    EXPECT_FALSE(VerifyServiceCode(MakerAccessCode(1), L"12345678"));
    EXPECT_TRUE(VerifyServiceCode(ServiceCode::ExpertReset, L"654321"));
    EXPECT_TRUE(VerifyServiceCode(ServiceCode::FtpFullAccess, L"Abcdefgh@1234"));
    EXPECT_TRUE(VerifyServiceCode(ServiceCode::FtpCardOnly, L"4321"));
    EXPECT_EQ(GetFtpServiceUser(), L"service");

    // A fresh process reads the hashes back unchanged.
    ResetServiceCodesForTest();
    ASSERT_TRUE(ReadServiceCfg());
    EXPECT_EQ(testsupport::ReadHostFile(ServiceCfg()), file);
    EXPECT_TRUE(VerifyServiceCode(ServiceCode::FtpCardOnly, L"4321"));
}

TEST_F(Passwords, ServiceCfgTextReplacesEveryCodeAsAFileReadDoes) {
    ASSERT_TRUE(SetServiceCode(ServiceCode::Maker1, L"held"));
    SetFtpServiceUser(L"old");
    // A plain value is hashed and asks for the file to be written back.
    EXPECT_TRUE(ReadServiceCfgText("FtpServiceUser=new\r\nExpertResetCode=654321\r\n"));
    EXPECT_FALSE(IsServiceCodeSet(ServiceCode::Maker1)) << "a code the text lacks is cleared";
    EXPECT_TRUE(VerifyServiceCode(ServiceCode::ExpertReset, L"654321"));
    EXPECT_EQ(GetFtpServiceUser(), L"new");

    // The text written reads back unchanged, with nothing left to hash.
    const std::string written = BuildServiceCfgText();
    EXPECT_FALSE(ReadServiceCfgText(written));
    EXPECT_EQ(BuildServiceCfgText(), written);
    testsupport::WriteHostFile(ServiceCfg(), written);
    ResetServiceCodesForTest();
    ASSERT_TRUE(ReadServiceCfg());
    EXPECT_EQ(BuildServiceCfgText(), written);
}

TEST_F(Passwords, MakerCodeLevels) {
    const int levels[] = {8, 9, 5, 6, 7, 10};
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(MakerAccessCodeLevel(i), levels[i - 1]);
    EXPECT_EQ(MakerAccessCodeLevel(0), 0);
    EXPECT_EQ(MakerAccessCodeLevel(7), 0);
    EXPECT_STREQ(ServiceCodeKey(MakerAccessCode(6)), "MakerAccessCode6");
}

}  // namespace

namespace {

TEST_F(Passwords, RecordTextsNeverCarryTheHash) {
    PasswordSetting which = PasswordSetting::Remote;
    ASSERT_TRUE(PasswordSettingOfVar(TheSettings(), TheSettings().ExpertPassword, which));
    EXPECT_EQ(which, PasswordSetting::Expert);
    EXPECT_FALSE(PasswordSettingOfVar(TheSettings(), TheSettings().DeviceName, which));

    EXPECT_STREQ(PasswordSettingPlaceholder(TheSettings(), PasswordSetting::Expert), "");
    EXPECT_TRUE(SetSettingPassword(TheSettings(), PasswordSetting::Expert, CString(L"")));  // stays empty
    EXPECT_TRUE(IsSettingPasswordEmpty(TheSettings(), PasswordSetting::Expert));

    ASSERT_TRUE(SetSettingPassword(TheSettings(), PasswordSetting::Expert, CString(L"new-one")));
    EXPECT_STREQ(PasswordSettingPlaceholder(TheSettings(), PasswordSetting::Expert), PASSWORD_PLACEHOLDER);
    // Eight stars are a password like any other: a row left unedited is told
    // by the editor's own state (the panel device's rows), not by its text.
    // This test held that a text equal to the placeholder kept the old
    // password, so eight stars typed on purpose were silently dropped.
    ASSERT_TRUE(SetSettingPassword(TheSettings(), PasswordSetting::Expert, CString(L"********")));
    EXPECT_TRUE(VerifySettingPassword(TheSettings(), PasswordSetting::Expert, L"********"));
    EXPECT_FALSE(VerifySettingPassword(TheSettings(), PasswordSetting::Expert, L"new-one"));
    EXPECT_EQ(std::string(TheSettings().ExpertPassword).find("********"), std::string::npos);
    // Cleared in the editor: no password.
    EXPECT_TRUE(SetSettingPassword(TheSettings(), PasswordSetting::Expert, CString(L"")));
    EXPECT_TRUE(IsSettingPasswordEmpty(TheSettings(), PasswordSetting::Expert));
}

// service.cfg holds the code hashes: rewritten readable by its owner only,
// also when the maker provisioned it readable by all.
TEST_F(Passwords, ServiceCfgIsRewrittenReadableOnlyByItsOwner) {
    testsupport::WriteHostFile(ServiceCfg(), "ServiceAccessCode=abcdefghi\r\n");
    ASSERT_EQ(chmod(ServiceCfg().c_str(), 0644), 0);
    ASSERT_TRUE(ReadServiceCfg());  // hashes the plain code and writes the file again
    struct stat st;
    ASSERT_EQ(stat(ServiceCfg().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(testsupport::ReadHostFile(ServiceCfg()).find("abcdefghi"), std::string::npos);
}

}  // namespace
