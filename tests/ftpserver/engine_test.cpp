#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "ftp_test_support.h"
#include "core/password.h"
#include "ftpserver/ftpengine.h"
#include "ftpserver/ftpfiles.h"
#include "platform/files.h"

namespace {

using ftptest::Client;
using ftptest::DataPort;

const std::string& Hash(const std::string& plain) {
    static std::map<std::string, std::string> cache;
    auto& h = cache[plain];
    if (h.empty())
        h = HashPassword(plain);
    return h;
}

// A running engine on 127.0.0.1 over a temporary panel with the three accounts:
// service user "Maker" (full access "Abcdefgh@1234", card only "4321") and the
// configured "oper" / "operpass".
class FtpEngineTest : public ::testing::Test {
protected:
    void SetUp() override { StartEngine(Config()); }
    void TearDown() override { engine_.reset(); }

    static ftp::FtpConfig Config() {
        ftp::FtpConfig c;
        c.bindAddress = "127.0.0.1";
        c.failedLoginDelayMs = 0;
        c.transferPauseMs = 0;
        c.dataTimeoutSec = 1;
        return c;
    }
    void StartEngine(const ftp::FtpConfig& config) {
        engine_.reset();
        panel_.Write("Flash/Config/service.cfg", "FtpServiceUser=Maker\nFtpServicePassword=" + Hash("Abcdefgh@1234") +
                                                     "\nFtpCardPassword=" + Hash("4321") + "\n");
        panel_.Write("Flash/Config/main.cfg", "RemoteUsername=oper\nRemotePassword=" + Hash("operpass") + "\n");
        engine_ = std::make_unique<ftp::FtpEngine>(config);
        ASSERT_TRUE(engine_->Init());
        ASSERT_TRUE(engine_->Start(0));
        port_ = engine_->ListeningPort();
    }
    std::unique_ptr<Client> Connect() {
        auto c = std::make_unique<Client>(port_);
        EXPECT_EQ(c->Line(), "220 DalFtpSvr (V1.3.01).");
        return c;
    }
    std::unique_ptr<Client> Login(const std::string& user = "oper", const std::string& pass = "operpass") {
        auto c = Connect();
        EXPECT_EQ(c->Cmd("USER " + user), "331 Password required for " + user + ".");
        EXPECT_EQ(c->Cmd("PASS " + pass), "230 User " + user + " logged in.");
        return c;
    }

    // A clock that runs with the steady clock plus an offset the test moves,
    // and whose sleeps only record their targets.
    struct TestClock {
        using TimePoint = ftp::FtpClock::TimePoint;
        std::atomic<int64_t> offsetSec{0};
        std::mutex lock;
        std::vector<TimePoint> sleeps;
        ftp::FtpClock Clock() {
            ftp::FtpClock c;
            c.now = [this] { return std::chrono::steady_clock::now() + std::chrono::seconds(offsetSec.load()); };
            c.sleepUntil = [this](TimePoint t) {
                std::lock_guard<std::mutex> g(lock);
                sleeps.push_back(t);
            };
            return c;
        }
        std::vector<TimePoint> Sleeps() {
            std::lock_guard<std::mutex> g(lock);
            return sleeps;
        }
    };
    void WaitForNoSessions() {
        EXPECT_TRUE(testsupport::WaitFor([this] { return engine_->LiveSessions() == 0; }));
    }
    std::vector<std::string> Names(Client& c) {
        DataPort data;
        c.Cmd(data.PortCommand());
        EXPECT_EQ(c.Cmd("NLST").substr(0, 4), "150 ");
        std::string got;
        EXPECT_TRUE(data.Receive(got));
        EXPECT_EQ(c.Line(), "226 Transfer complete.");
        std::vector<std::string> names;
        for (size_t pos = 0, eol; (eol = got.find("\r\n", pos)) != std::string::npos; pos = eol + 2)
            names.push_back(got.substr(pos, eol - pos));
        std::sort(names.begin(), names.end());
        return names;
    }

    ftptest::TempPanel panel_;
    TestClock clock_;
    std::unique_ptr<ftp::FtpEngine> engine_;
    uint16_t port_ = 0;
};

struct Exchange {
    const char* send;
    const char* reply;
};

void RunTable(Client& c, const std::vector<Exchange>& table) {
    for (const auto& e : table)
        EXPECT_EQ(c.Cmd(e.send), e.reply) << "sent: " << e.send;
}

TEST_F(FtpEngineTest, BeforeLoginOnlyUserPassQuit) {
    auto c = Connect();
    RunTable(*c, {
                     {"user x", "530 Not logged in, user or password incorrect!"},
                     {"USER", "530 Not logged in, user or password incorrect!"},
                     {"PWD", "530 Not logged in, user or password incorrect!"},
                     {"LIST", "530 Not logged in, user or password incorrect!"},
                     {"RETR a", "530 Not logged in, user or password incorrect!"},
                     {"PORT 127,0,0,1,4,1", "530 Not logged in, user or password incorrect!"},
                     {"", "530 Not logged in, user or password incorrect!"},
                     {"PASS operpass", "530 Not logged in, user or password incorrect!"},  // no USER yet
                 });
    EXPECT_EQ(c->Cmd("QUIT"), "221 Goodbye.");
    EXPECT_TRUE(c->ClosedWithin(2000));
}

TEST_F(FtpEngineTest, CommandReplyTable) {
    panel_.Write("StorageCard/LogFiles/a.csv", "x");
    auto c = Login();
    RunTable(*c, {
                     {"user x", "500 'user x': command not understood"},
                     {"SYST", "500 'SYST': command not understood"},
                     {"", "500 '': command not understood"},
                     {"PWD", "257 \"/\" is current directory."},
                     {"XPWD", "257 \"/\" is current directory."},
                     {"PWD x", "500 'PWD x': command not understood"},
                     {"TYPE A", "200 Type set to A"},
                     {"TYPE I", "200 Type set to I"},
                     {"TYPE L 8", "500 'TYPE L 8': command not understood"},
                     {"type i", "500 'type i': command not understood"},
                     {"PORT 127,0,0,1,4,1", "200 PORT command successful."},
                     {"PORT garbage", "200 PORT command successful."},
                     {"CDUP", "550 : can't find the directory."},
                     {"CDUP x", "550 x: can't find the directory."},
                     {"CWD LogFiles", "250 CWD command successful."},
                     {"PWD", "257 \"/LogFiles\" is current directory."},
                     {"CDUP", "250 CDUP command successful."},
                     {"CWD missing", "550 missing: can't find the directory."},
                     {"MKD New", "257 MKD command successful."},
                     {"XMKD New", "550 New: can't create a file when that file already exists."},
                     {"XRMD New", "250 RMD command successful."},
                     {"RMD New", "550 New: can't find the file."},
                     {"DELE LogFiles/a.csv", "250 DELE command successful."},
                     {"DELE LogFiles/a.csv", "550 LogFiles/a.csv: can't find the file."},
                     {"DELE LogFiles", "550 LogFiles: can't find the file."},
                     {"RMD /", "550 /: can't find the file."},
                     {"RETR nothing", "550 \\StorageCard\\nothing: can't find the file"},
                     {"RETR LogFiles", "550 \\StorageCard\\LogFiles: can't find the file"},
                     {"STOR LogFiles", "550 \\StorageCard\\LogFiles: can't open the file"},
                     {"STOR no/such/x", "550 \\StorageCard\\no\\such\\x: can't open the file"},
                 });
    EXPECT_TRUE(ftptest::fs::is_directory(panel_.Card()));
    EXPECT_EQ(c->Cmd("QUIT"), "221 Goodbye.");
}

TEST_F(FtpEngineTest, LoginWithEachAccount) {
    panel_.Write("Flash/x.txt", "flash");
    panel_.Write("StorageCard/LogFiles/x.txt", "card");
    struct Case {
        const char* user;
        const char* pass;
        bool ok;
        const char* pwdAfterCwdFlash;  // CWD /Flash names "\Flash" only with full access
    } cases[] = {
        {"Maker", "Abcdefgh@1234", true, "250 CWD command successful."},
        {"MAKER", "Abcdefgh@1234", true, "250 CWD command successful."},
        {"maker", "4321", true, "550 /Flash: can't find the directory."},
        {"OPER", "operpass", true, "550 /Flash: can't find the directory."},
        {"oper", "OPERPASS", false, nullptr},
        {"oper", "operpas", false, nullptr},
        {"oper", "", false, nullptr},
        {"Maker", "operpass", false, nullptr},
        {"", "", false, nullptr},
        {"nobody", "4321", false, nullptr},
    };
    for (const auto& k : cases) {
        auto c = Connect();
        c->Cmd(std::string("USER ") + k.user);
        std::string reply = c->Cmd(std::string("PASS ") + k.pass);
        if (!k.ok) {
            EXPECT_EQ(reply, "530 Not logged in, user or password incorrect!") << k.user << "/" << k.pass;
            EXPECT_EQ(c->Cmd("PWD"), "530 Not logged in, user or password incorrect!");
            continue;
        }
        EXPECT_EQ(reply, std::string("230 User ") + k.user + " logged in.");
        EXPECT_EQ(c->Cmd("CWD /Flash"), k.pwdAfterCwdFlash) << k.user << "/" << k.pass;
    }
}

TEST_F(FtpEngineTest, EmptyConfiguredAccountTakesNoPart) {
    panel_.Write("Flash/Config/main.cfg", "RemoteUsername=\nRemotePassword=\n");
    panel_.Write("Flash/Config/service.cfg", "");
    auto c = Connect();
    RunTable(*c,
             {{"USER ", "331 Password required for ."}, {"PASS ", "530 Not logged in, user or password incorrect!"}});
}

TEST_F(FtpEngineTest, LoginStateFollowsUserAndFailedPass) {
    auto c = Login("Maker", "Abcdefgh@1234");
    RunTable(*c, {{"CWD ./flash", "250 CWD command successful."},
                  {"PWD", "257 \"/Flash\" is current directory."},
                  {"USER Maker", "331 Password required for Maker."},
                  {"LIST", "530 Not logged in, user or password incorrect!"},
                  {"PASS wrong", "530 Not logged in, user or password incorrect!"},
                  {"LIST", "530 Not logged in, user or password incorrect!"},
                  {"USER oper", "331 Password required for oper."},
                  {"PASS operpass", "230 User oper logged in."},
                  // the current folder stays; now below the card
                  {"PWD", "257 \"/Flash\" is current directory."},
                  {"CWD /", "250 CWD command successful."},
                  {"CWD ./flash", "550 ./flash: can't find the directory."}});
}

TEST_F(FtpEngineTest, ThirdFailedLoginClosesTheSession) {
    auto c = Connect();
    for (int i = 0; i < 3; ++i) {
        c->Cmd("USER oper");
        EXPECT_EQ(c->Cmd("PASS bad"), "530 Not logged in, user or password incorrect!");
    }
    EXPECT_TRUE(c->ClosedWithin(2000));
    std::string log = panel_.Read("StorageCard/LogFiles/FtpSrv.log");
    EXPECT_NE(log.find("\r\n: XXX [Session::exec][INVALID PASSWORD???]"), std::string::npos);
    EXPECT_NE(log.find("peer=127.0.0.1 user=oper"), std::string::npos);
    EXPECT_EQ(log.find("bad"), std::string::npos);
    EXPECT_EQ(log.find("operpass"), std::string::npos);
    Login();  // the server still serves
}

TEST_F(FtpEngineTest, RefusedLoginIsAnsweredLate) {
    ftp::FtpConfig cfg = Config();
    cfg.failedLoginDelayMs = 300;
    StartEngine(cfg);
    auto c = Connect();
    c->Cmd("USER oper");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(c->Cmd("PASS bad"), "530 Not logged in, user or password incorrect!");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_EQ(ftp::FtpConfig().failedLoginDelayMs, 1000);
}

// While its refusal waits to be answered a session holds no thread and no
// place; then it goes on (a right login on the same connection), and one whose
// client closes meanwhile ends at once, before its answer was due. A session
// that has logged in before keeps its place while its refusal waits.
TEST_F(FtpEngineTest, RefusedSessionWaitsWithoutThreadOrPlace) {
    ftp::FtpConfig cfg = Config();
    cfg.failedLoginDelayMs = 1500;
    StartEngine(cfg);
    auto c = Connect();
    auto gone = Connect();
    EXPECT_EQ(c->Cmd("USER oper"), "331 Password required for oper.");
    EXPECT_EQ(gone->Cmd("USER oper"), "331 Password required for oper.");
    const auto t0 = std::chrono::steady_clock::now();
    c->SendRaw("PASS bad\r\n");
    gone->SendRaw("PASS bad\r\n");
    EXPECT_TRUE(
        testsupport::WaitFor([this] { return engine_->SessionThreads() == 0 && engine_->Places().Count() == 0; }));
    EXPECT_EQ(engine_->LiveSessions(), 2);
    gone->Close();
    EXPECT_TRUE(testsupport::WaitFor([this] { return engine_->LiveSessions() == 1; }));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_EQ(c->Line(), "530 Not logged in, user or password incorrect!");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1500));
    EXPECT_EQ(c->Cmd("USER oper"), "331 Password required for oper.");
    EXPECT_EQ(c->Cmd("PASS operpass"), "230 User oper logged in.");
    EXPECT_EQ(c->Cmd("PWD"), "257 \"/\" is current directory.");
    EXPECT_EQ(engine_->Places().Count(), 1);
    EXPECT_EQ(c->Cmd("USER oper"), "331 Password required for oper.");
    c->SendRaw("PASS bad\r\n");
    EXPECT_TRUE(testsupport::WaitFor([this] { return engine_->SessionThreads() == 0; }));
    EXPECT_EQ(engine_->Places().Count(), 1);
    EXPECT_EQ(c->Line(), "530 Not logged in, user or password incorrect!");
    EXPECT_EQ(c->Cmd("PASS operpass"), "230 User oper logged in.");
}

TEST_F(FtpEngineTest, ConnectionsWithoutLoginTimeOut) {
    ftp::FtpConfig cfg = Config();
    cfg.clock = clock_.Clock();
    StartEngine(cfg);
    auto idle = Connect();
    auto user = Login();
    clock_.offsetSec = cfg.loginTimeoutSec;
    EXPECT_EQ(idle->Line(3000), "421 Login timeout.");
    EXPECT_TRUE(idle->ClosedWithin(2000));
    EXPECT_EQ(user->Cmd("PWD"), "257 \"/\" is current directory.");
}

TEST_F(FtpEngineTest, CwdSpecialFormsInACardSession) {
    ftptest::fs::create_directories(panel_.Card() / "LogFiles" / "Sub");
    auto c = Login();
    RunTable(*c, {{"CWD /StorageCard/LogFiles", "250 CWD command successful."},
                  {"PWD", "257 \"/LogFiles\" is current directory."},
                  {"CWD Sub", "250 CWD command successful."},
                  {"CWD /STORAGECARD", "250 CWD command successful."},
                  {"PWD", "257 \"/\" is current directory."},
                  {"CWD logfiles/SUB", "250 CWD command successful."},
                  {"PWD", "257 \"/logfiles/SUB\" is current directory."},
                  {"CDUP", "250 CDUP command successful."},
                  {"CWD ./", "250 CWD command successful."},
                  {"PWD", "257 \"/\" is current directory."},
                  {"CWD ../../..", "250 CWD command successful."},
                  {"PWD", "257 \"/\" is current directory."},
                  {"CWD /StorageCardX", "550 X: can't find the directory."},
                  {"CWD /StorageCard/nope", "550 /nope: can't find the directory."},
                  {"CWD /StorageCard", "250 CWD command successful."}});
}

// Hostile paths in a card session: nothing outside "\StorageCard" is named,
// read, written or removed.
TEST_F(FtpEngineTest, PathsStayInsideTheCard) {
    panel_.Write("Flash/secret.txt", "flash");
    panel_.Write("Windows/x", "outside");
    panel_.Write("StorageCard/Windows/x", "inside");
    ftptest::fs::create_symlink(panel_.Root() / "Flash", panel_.Card() / "flashlink");
    ftptest::fs::create_symlink(panel_.Root() / "Flash" / "secret.txt", panel_.Card() / "secret.lnk");
    auto c = Login();
    DataPort data;
    const char* args[] = {"../Flash/secret.txt",   "..\\Flash\\secret.txt",
                          "/../Flash/secret.txt",  "/StorageCard/../Flash/secret.txt",
                          "flashlink/secret.txt",  "secret.lnk",
                          "C:\\Flash\\secret.txt", "\\\\..\\..\\Flash\\secret.txt"};
    for (const char* a : args) {
        EXPECT_EQ(c->Cmd(data.PortCommand()), "200 PORT command successful.");
        EXPECT_EQ(c->Cmd(std::string("RETR ") + a).substr(0, 4), "550 ") << a;
        EXPECT_EQ(c->Cmd(std::string("DELE ") + a).substr(0, 4), "550 ") << a;
        EXPECT_EQ(c->Cmd(std::string("CWD ") + a).substr(0, 4), "550 ") << a;
        EXPECT_EQ(c->Cmd(std::string("MKD ") + a + "/d").substr(0, 4), "550 ") << a;
    }
    EXPECT_EQ(c->Cmd("CWD flashlink"), "550 flashlink: can't find the directory.");
    EXPECT_EQ(c->Cmd("RMD flashlink"), "550 flashlink: can't find the file.");
    EXPECT_EQ(c->Cmd("STOR ../Flash/secret.txt").substr(0, 4), "550 ");  // resolves to \StorageCard\Flash\...
    EXPECT_EQ(c->Cmd("STOR secret.lnk").substr(0, 4), "550 ");

    EXPECT_EQ(c->Cmd(data.PortCommand()), "200 PORT command successful.");
    EXPECT_EQ(c->Cmd("RETR ../../Windows/x"),
              "150 Opening BINARY mode data connection for \\StorageCard\\Windows\\x(6 bytes).");
    std::string got;
    EXPECT_TRUE(data.Receive(got));
    EXPECT_EQ(got, "inside");
    EXPECT_EQ(c->Line(), "226 Transfer complete.");
    EXPECT_EQ(panel_.Read("Flash/secret.txt"), "flash");
    EXPECT_EQ(panel_.Read("Windows/x"), "outside");
    EXPECT_TRUE(panel_.Exists("StorageCard/flashlink"));
}

TEST_F(FtpEngineTest, OverlongPathIsRefused) {
    auto c = Login();
    std::string longName(300, 'a');
    std::string reply = c->Cmd("MKD " + longName);  // refused; the reply is cut to its limit
    EXPECT_EQ(reply, "550 " + longName.substr(0, 250));
    EXPECT_FALSE(panel_.Exists("StorageCard/" + longName.substr(0, 250)));
    EXPECT_EQ(c->Cmd("RETR " + longName).substr(0, 8), "550 aaaa");
}

TEST_F(FtpEngineTest, DataGoesOnlyToTheClientsOwnAddress) {
    panel_.Write("StorageCard/f.bin", "data");
    auto c = Login();
    RunTable(*c, {{"RETR f.bin", "500 can't connect socket"},  // no PORT yet
                  {"PORT 10,0,0,1,4,1", "200 PORT command successful."},
                  {"RETR f.bin", "500 can't connect socket"},
                  {"PORT 127,0,0,2,4,1", "200 PORT command successful."},
                  {"LIST", "500 can't connect socket"},
                  {"PORT 127,0,0,1,0,21", "200 PORT command successful."},  // a privileged port
                  {"STOR f.bin", "500 can't connect socket"},
                  {"PORT 127,0,0,1,0,0", "200 PORT command successful."},
                  {"NLST", "500 can't connect socket"}});
    EXPECT_EQ(panel_.Read("StorageCard/f.bin"), "data");  // a refused upload leaves the old file
    Login();
}

TEST_F(FtpEngineTest, RetrieveAndStoreFiles) {
    std::string big(65536, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    panel_.Write("StorageCard/big.bin", big);
    panel_.Write("StorageCard/empty", "");
    panel_.Write("StorageCard/lf.txt", "a\nb\n");
    panel_.Write("StorageCard/ro.txt", "read only");
    chmod((panel_.Card() / "ro.txt").c_str(), 0444);
    auto c = Login();
    struct Case {
        const char* name;
        std::string content;
        const char* type;
    } cases[] = {{"big.bin", big, "BINARY"}, {"empty", "", "BINARY"}, {"lf.txt", "a\nb\n", "ASCII"}};
    for (const auto& k : cases) {
        DataPort data;
        c->Cmd(data.PortCommand());
        c->Cmd(std::string("TYPE ") + (k.type[0] == 'A' ? "A" : "I"));
        EXPECT_EQ(c->Cmd(std::string("RETR ") + k.name), std::string("150 Opening ") + k.type +
                                                             " mode data connection for \\StorageCard\\" + k.name +
                                                             "(" + std::to_string(k.content.size()) + " bytes).");
        std::string got;
        EXPECT_TRUE(data.Receive(got));
        EXPECT_EQ(got, k.content) << k.name;
        EXPECT_EQ(c->Line(), "226 Transfer complete.");
    }
    // A read-only file (no write permission, which the root user has all the
    // same) is not served, like a folder.
    DataPort refused;
    c->Cmd(refused.PortCommand());
    EXPECT_EQ(c->Cmd("RETR ro.txt"), "550 \\StorageCard\\ro.txt: can't find the file");
    EXPECT_EQ(c->Cmd("RETR LogFiles"), "550 \\StorageCard\\LogFiles: can't find the file");
    EXPECT_EQ(refused.Accept(200), -1);  // no data connection
    // Uploads: new, replacing, empty, in another case of an existing name.
    struct Up {
        const char* name;
        std::string content;
        const char* file;
    } ups[] = {{"new.bin", big + big, "StorageCard/new.bin"},
               {"lf.txt", "replaced", "StorageCard/lf.txt"},
               {"EMPTY", "", "StorageCard/empty"},
               {"LogFiles/up.txt", "z", "StorageCard/LogFiles/up.txt"}};
    c->Cmd("TYPE I");
    for (const auto& u : ups) {
        DataPort data;
        c->Cmd(data.PortCommand());
        EXPECT_EQ(c->Cmd(std::string("STOR ") + u.name),
                  std::string("150 Opening BINARY mode data connection for \\StorageCard\\") +
                      (std::string(u.name) == "LogFiles/up.txt" ? "LogFiles\\up.txt" : u.name) + ".");
        EXPECT_TRUE(data.Send(u.content));
        EXPECT_EQ(c->Line(), "226 Transfer complete.");
        EXPECT_EQ(panel_.Read(u.file), u.content) << u.name;
    }
    EXPECT_FALSE(panel_.Exists("StorageCard/EMPTY"));
    EXPECT_EQ(c->Cmd("STOR ro.txt"), "550 \\StorageCard\\ro.txt: can't open the file");
}

// A file dated past 2038 and a sparse file of 3 GiB are listed, each with
// its date and its size (the listing's size field is 32 bits wide, signed, as
// the panel's clients read it; the folder read gives the whole size).
TEST_F(FtpEngineTest, ListingsShowFilesPast2038AndOf3GiB) {
    constexpr uint64_t kBig = 3ull << 30;
    panel_.Write("StorageCard/Late.txt", "late");
    const timespec late[2] = {{2'224'749'600, 0}, {2'224'749'600, 0}};  // 2040-07-01 10:00 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, (panel_.Card() / "Late.txt").c_str(), late, 0), 0);
    panel_.Write("StorageCard/Big.bin", "");
    ASSERT_EQ(truncate((panel_.Card() / "Big.bin").c_str(), static_cast<off_t>(kBig)), 0);

    std::vector<ftp::FtpEntry> entries;
    ASSERT_TRUE(ftp::ListFolder(L"\\StorageCard", entries));
    std::map<std::wstring, uint64_t> sizes;
    for (const auto& e : entries)
        sizes[e.name] = e.size;
    EXPECT_EQ(sizes[L"Late.txt"], 4u);
    EXPECT_EQ(sizes[L"Big.bin"], kBig);

    auto c = Login();
    DataPort d;
    c->Cmd(d.PortCommand());
    EXPECT_EQ(c->Cmd("LIST").substr(0, 4), "150 ");
    std::string got;
    EXPECT_TRUE(d.Receive(got));
    EXPECT_EQ(c->Line(), "226 Transfer complete.");
    EXPECT_NE(got.find("-rw-rw-rw-   1 owner    group      4          Jul  1  2040 Late.txt\r\n"), std::string::npos)
        << got;
    EXPECT_NE(got.find("-rw-rw-rw-   1 owner    group      -1073741824 "), std::string::npos) << got;
    EXPECT_NE(got.find(" Big.bin\r\n"), std::string::npos) << got;
}

TEST_F(FtpEngineTest, ListingsLongAndShort) {
    panel_.Write("StorageCard/LogFiles/a.csv", "12345");
    ftptest::fs::create_directories(panel_.Card() / "LogFiles" / "Old");
    ftptest::fs::create_directories(panel_.Card() / "Empty");
    auto c = Login();
    c->Cmd("CWD LogFiles");
    DataPort d1;
    c->Cmd(d1.PortCommand());
    std::string reply = c->Cmd("LIST -la");  // the argument is not used
    EXPECT_EQ(reply.substr(0, 62), "150 Opening ASCII mode data connection for \\StorageCard\\1.FTP(");
    std::string got;
    EXPECT_TRUE(d1.Receive(got));
    EXPECT_EQ(c->Line(), "226 Transfer complete.");
    EXPECT_NE(got.find("-rw-rw-rw-   1 owner    group      5          "), std::string::npos) << got;
    EXPECT_NE(got.find(" a.csv\r\n"), std::string::npos);
    EXPECT_NE(got.find("drwxrwxrwx   1 owner    group      "), std::string::npos);
    EXPECT_NE(got.find(" Old\r\n"), std::string::npos);

    DataPort d2;
    c->Cmd(d2.PortCommand());
    c->Cmd("NLST");
    got.clear();
    EXPECT_TRUE(d2.Receive(got));
    EXPECT_EQ(c->Line(), "226 Transfer complete.");
    std::vector<std::string> names;
    for (size_t pos = 0, eol; (eol = got.find("\r\n", pos)) != std::string::npos; pos = eol + 2)
        names.push_back(got.substr(pos, eol - pos));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"FtpSrv.log", "Old", "a.csv"}));

    DataPort d3;
    c->Cmd("CWD /Empty");
    c->Cmd(d3.PortCommand());
    EXPECT_EQ(c->Cmd("LIST"), "150 Opening ASCII mode data connection for \\StorageCard\\1.FTP(0 bytes).");
    got.clear();
    EXPECT_TRUE(d3.Receive(got));
    EXPECT_EQ(got, "");
    EXPECT_EQ(c->Line(), "226 Transfer complete.");
    EXPECT_FALSE(panel_.Exists("StorageCard/.~ftp1.lst"));
}

TEST_F(FtpEngineTest, ListingWithoutCardGetsAnError) {
    auto c = Login("Maker", "Abcdefgh@1234");
    ftptest::fs::remove_all(panel_.Card());
    DataPort data;
    c->Cmd(data.PortCommand());
    EXPECT_EQ(c->Cmd("LIST"), "451 can't create the listing.");
    EXPECT_EQ(c->Cmd("PWD"), "257 \"/\" is current directory.");
}

TEST_F(FtpEngineTest, LineAssembly) {
    auto c = Connect();
    c->SendRaw("USER oper\r\nPASS operpass\r\n");  // one packet, both answered
    EXPECT_EQ(c->Line(), "331 Password required for oper.");
    EXPECT_EQ(c->Line(), "230 User oper logged in.");
    c->SendRaw("NOPE\r");
    EXPECT_EQ(c->Line(), "500 'NOPE': command not understood");  // taken before the LF is sent
    c->SendRaw("\nPWD\n");                                       // LF of the earlier CR, then a lone LF line end
    EXPECT_EQ(c->Line(), "257 \"/\" is current directory.");
    c->SendRaw("PWD\r\r\n");  // CR ends the line; CR LF is an empty line
    // The next reply is this PWD's: a second 500 for the LF would come first.
    EXPECT_EQ(c->Line(), "257 \"/\" is current directory.");
    EXPECT_EQ(c->Line(), "500 '': command not understood");
    c->SendRaw("QUIT\r");
    EXPECT_EQ(c->Line(), "221 Goodbye.");
    c->SendRaw("\n");
    EXPECT_TRUE(c->ClosedWithin(2000));
}

TEST_F(FtpEngineTest, LongLinesAndGarbage) {
    auto c = Login();
    std::string noCommand(1000, 'Z');
    std::string reply = c->Cmd(noCommand);
    EXPECT_EQ(reply.size(), 254u);  // 256 with CR LF
    EXPECT_EQ(reply.substr(0, 6), "500 'Z");
    std::string garbage;
    for (int i = 0; i < 600; ++i)
        garbage.push_back(static_cast<char>((i * 37) % 256 == 10 || (i * 37) % 256 == 13 ? 1 : (i * 37) % 256));
    garbage.replace(3, 1, std::string(1, '\0'));
    EXPECT_EQ(c->Cmd(garbage).substr(0, 4), "500 ");
    EXPECT_EQ(c->Cmd("PWD"), "257 \"/\" is current directory.");
    c->SendRaw(std::string(1100, 'A'));  // no line end: the buffer fills and the session ends
    EXPECT_TRUE(c->ClosedWithin(2000));
    Login();
}

// A client that sends many commands before it reads a reply: while it does
// not read, its session carries out no more than the few hundred whose
// replies the connection holds, and a reply that waits the reply time-out
// ends the session with none of the commands behind carried out; a client
// that reads late gets every reply in order.
TEST_F(FtpEngineTest, RepliesAClientDoesNotReadHoldUpItsCommands) {
    std::string lines(12000, '\n');  // 12000 replies of 49 bytes before the login
    lines += "USER oper\r\nPASS operpass\r\nMKD behind\r\n";
    {
        ftp::FtpConfig cfg = Config();
        cfg.replyTimeoutMs = 300;
        StartEngine(cfg);
        auto c = Connect();
        c->SendRaw(lines);
        EXPECT_TRUE(ftptest::PeerEndedUnread(c->Fd()));
        WaitForNoSessions();
        EXPECT_FALSE(panel_.Exists("StorageCard/behind"));
    }
    {
        StartEngine(Config());
        auto c = Connect();
        c->SendRaw(lines);
        std::string line;
        int notLoggedIn = 0;
        while ((line = c->Line()) == "530 Not logged in, user or password incorrect!")
            ++notLoggedIn;
        EXPECT_EQ(notLoggedIn, 12000);
        EXPECT_EQ(line, "331 Password required for oper.");
        EXPECT_EQ(c->Line(), "230 User oper logged in.");
        EXPECT_EQ(c->Line(), "257 MKD command successful.");
        EXPECT_TRUE(panel_.Exists("StorageCard/behind"));
    }
}

constexpr char kGreeting[] = "220 DalFtpSvr (V1.3.01).";
constexpr char kGaveWay[] = "421 Too many connections: a session without a login gave way.";

// However many connections come, the server holds at most its 64 sessions:
// each connection beyond them takes the place of one without a login.
TEST_F(FtpEngineTest, ManyConnectionsAreBounded) {
    std::vector<std::unique_ptr<Client>> clients;
    std::vector<std::string> sources;  // 25 client addresses, 8 connections each
    for (int i = 0; i < 25; ++i)
        sources.push_back("127.0.1." + std::to_string(i + 1));
    for (int i = 0; i < 200; ++i)
        clients.push_back(std::make_unique<Client>(port_, sources[i % 25].c_str()));
    std::vector<bool> greeted;
    for (auto& c : clients) {
        std::string line = c->Line(5000);
        greeted.push_back(line == kGreeting);
        if (line != kGreeting) {
            EXPECT_EQ(line, "421 Too many connections, try again later.");  // while many still end
        }
    }
    const int most = ftp::FtpConfig().maxSessions;
    EXPECT_TRUE(testsupport::WaitFor([this, most] { return engine_->LiveSessions() == most; }));
    EXPECT_EQ(engine_->Places().Count(), most);
    int held = 0;
    for (size_t i = 0; i < clients.size(); ++i) {
        if (!greeted[i])
            continue;
        const std::string line = clients[i]->Line(20);  // what the ended sessions sent is there
        held += line.empty();
        if (!line.empty()) {
            EXPECT_EQ(line, kGaveWay);
        }
    }
    EXPECT_EQ(held, most);
    clients.clear();
    WaitForNoSessions();
    Login();
}

// 64 connections from 8 addresses without a login (every place taken) keep
// no client with credentials out, whether they are silent or send lines and
// never read the replies: a login from a ninth address gets in at once, and
// the oldest of them gives way to it.
TEST_F(FtpEngineTest, ConnectionsWithoutALoginGiveWayToALogin) {
    for (bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "never reading");
        std::vector<std::unique_ptr<Client>> load;
        for (int i = 0; i < 64; ++i)
            load.push_back(std::make_unique<Client>(port_, ("127.0.0." + std::to_string(2 + i % 8)).c_str()));
        for (auto& c : load) {
            ASSERT_EQ(c->Line(), kGreeting);
            if (!silent) {
                const std::string lines(64 * 1024, '\n');  // far more replies than the connection holds
                ssize_t n = send(c->Fd(), lines.data(), lines.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                EXPECT_GT(n, 0);
            }
        }
        EXPECT_EQ(engine_->Places().Count(), 64);
        const auto t0 = std::chrono::steady_clock::now();
        Client ninth(port_, "127.0.0.10");
        EXPECT_EQ(ninth.Line(), kGreeting);
        EXPECT_EQ(ninth.Cmd("USER oper"), "331 Password required for oper.");
        EXPECT_EQ(ninth.Cmd("PASS operpass"), "230 User oper logged in.");
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        if (silent) {
            EXPECT_EQ(load[0]->Line(), kGaveWay);  // the oldest of an address with the most
        }
        EXPECT_TRUE(load[0]->ClosedWithin(5000));
        EXPECT_EQ(ninth.Cmd("PWD"), "257 \"/\" is current directory.");
        EXPECT_EQ(engine_->Places().Count(), 64);
        load.clear();
        ninth.Close();
        WaitForNoSessions();
    }
}

// Sessions that logged in keep their places: with every place logged in a
// new connection is refused, and a session that gave way answers nothing more.
TEST_F(FtpEngineTest, LoggedInSessionsKeepTheirPlaces) {
    ftp::FtpConfig cfg = Config();
    cfg.maxSessions = 3;
    cfg.maxSessionsPerAddress = 2;
    StartEngine(cfg);
    auto waiting = std::make_unique<Client>(port_, "127.0.0.2");
    ASSERT_EQ(waiting->Line(), kGreeting);
    EXPECT_EQ(waiting->Cmd("USER oper"), "331 Password required for oper.");
    auto first = Login();
    auto second = Login();
    Client third(port_, "127.0.0.3");  // the table is full: the session without a login gives way
    EXPECT_EQ(third.Line(), kGreeting);
    EXPECT_EQ(waiting->Line(), kGaveWay);
    EXPECT_TRUE(waiting->ClosedWithin(2000));
    EXPECT_EQ(third.Cmd("USER oper"), "331 Password required for oper.");
    EXPECT_EQ(third.Cmd("PASS operpass"), "230 User oper logged in.");
    Client fourth(port_, "127.0.0.4");
    EXPECT_EQ(fourth.Line(), "421 Too many connections, try again later.");
    EXPECT_TRUE(fourth.ClosedWithin(2000));
    Client ofFirst(port_);  // the address holds two sessions, both logged in
    EXPECT_EQ(ofFirst.Line(), "421 Too many connections from your address.");
    for (Client* c : {first.get(), second.get(), &third})
        EXPECT_EQ(c->Cmd("PWD"), "257 \"/\" is current directory.");
}

TEST_F(FtpEngineTest, StalledAndDroppedDataConnections) {
    panel_.Write("StorageCard/big.bin", std::string(8 << 20, 'b'));
    panel_.Write("StorageCard/keep.txt", "old content");
    auto c = Login();
    {
        DataPort data;  // accepts and never reads
        c->Cmd(data.PortCommand());
        EXPECT_EQ(c->Cmd("RETR big.bin").substr(0, 4), "150 ");
        int conn = data.Accept();
        EXPECT_GE(conn, 0);
        EXPECT_EQ(c->Line(8000), "426 Connection closed; transfer aborted.");
        close(conn);
    }
    {
        DataPort data;  // sends part of an upload, then resets the connection
        c->Cmd(data.PortCommand());
        EXPECT_EQ(c->Cmd("STOR keep.txt").substr(0, 4), "150 ");
        int conn = data.Accept();
        ASSERT_GE(conn, 0);
        ssize_t n = send(conn, "partial", 7, MSG_NOSIGNAL);
        EXPECT_EQ(n, 7);
        EXPECT_TRUE(testsupport::WaitFor([conn] { return ftptest::SentBytesAcknowledged(conn); }));
        linger lg{1, 0};
        setsockopt(conn, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        close(conn);
        EXPECT_EQ(c->Line(), "426 Connection closed; transfer aborted.");
    }
    {
        DataPort data;  // opens the upload and never sends
        c->Cmd(data.PortCommand());
        EXPECT_EQ(c->Cmd("STOR keep.txt").substr(0, 4), "150 ");
        int conn = data.Accept();
        EXPECT_EQ(c->Line(8000), "426 Connection closed; transfer aborted.");
        close(conn);
    }
    EXPECT_EQ(panel_.Read("StorageCard/keep.txt"), "old content");
    EXPECT_EQ(std::distance(ftptest::fs::directory_iterator(panel_.Card()), {}), 3);  // no temporary file left
    EXPECT_EQ(c->Cmd("PWD"), "257 \"/\" is current directory.");
}

TEST_F(FtpEngineTest, ClientGoneDuringUploadKeepsTheOldFile) {
    panel_.Write("StorageCard/keep.txt", "old content");
    auto c = Login();
    DataPort data;
    c->Cmd(data.PortCommand());
    EXPECT_EQ(c->Cmd("STOR keep.txt").substr(0, 4), "150 ");
    int conn = data.Accept();
    ASSERT_GE(conn, 0);
    ssize_t n = send(conn, "part", 4, MSG_NOSIGNAL);
    EXPECT_EQ(n, 4);
    // The client goes away: control first (its end reaches the server), then data.
    EXPECT_TRUE(ftptest::HalfCloseAcknowledged(c->Fd()));
    c->Close();
    close(conn);
    WaitForNoSessions();
    EXPECT_EQ(panel_.Read("StorageCard/keep.txt"), "old content");
}

TEST_F(FtpEngineTest, StopClosesIdleSessionsAndStartListensAgain) {
    auto c = Login();
    EXPECT_TRUE(engine_->Running());
    engine_->Stop();
    EXPECT_FALSE(engine_->Running());
    EXPECT_TRUE(c->ClosedWithin(2500));
    ASSERT_TRUE(engine_->Start(port_));
    EXPECT_TRUE(engine_->Running());
    EXPECT_FALSE(engine_->Start(port_));  // already listening
    Login();
    engine_->Stop();
    engine_->Release();
    EXPECT_FALSE(engine_->Running());
    EXPECT_FALSE(engine_->Start(port_));
}

TEST(FtpEngineStart, BindFailureIsReported) {
    ftptest::TempPanel panel;
    std::vector<std::string> lines;
    std::mutex lock;
    ftp::SetStatusSink([&](const std::string& l) {
        std::lock_guard<std::mutex> g(lock);
        lines.push_back(l);
    });
    ftp::FtpConfig cfg;
    cfg.bindAddress = "127.0.0.1";
    ftp::FtpEngine a(cfg), b(cfg);
    ASSERT_TRUE(a.Init());
    ASSERT_TRUE(b.Init());
    ASSERT_TRUE(a.Start(0));
    EXPECT_FALSE(b.Start(a.ListeningPort()));
    EXPECT_TRUE(b.Running());  // no stop was requested
    ftp::SetStatusSink(nullptr);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().substr(0, 14), "\r\nbind failed(");
    EXPECT_NE(panel.Read("StorageCard/LogFiles/FtpSrv.log").find("\r\n: [StartServer][localIP=127.0.0.1]"),
              std::string::npos);
}

// A client killed during an upload: its data connection ends first, its
// control connection (closed or reset) a moment later. The partial upload is
// discarded and the old file stays.
TEST_F(FtpEngineTest, UploadEndedByADyingClientKeepsTheOldFile) {
    ftp::FtpConfig cfg = Config();
    cfg.uploadGraceMs = 10000;  // far longer than the moment between the two ends
    StartEngine(cfg);
    panel_.Write("StorageCard/keep.txt", "old content");
    for (bool reset : {false, true}) {
        auto c = Login();
        DataPort data;
        c->Cmd(data.PortCommand());
        EXPECT_EQ(c->Cmd("STOR keep.txt").substr(0, 4), "150 ");
        int conn = data.Accept();
        ASSERT_GE(conn, 0);
        EXPECT_EQ(send(conn, "partial", 7, MSG_NOSIGNAL), 7);
        // The data ends first; the control connection ends only once the
        // server has closed the data side and looks at the control one.
        shutdown(conn, SHUT_WR);
        EXPECT_TRUE(ftptest::PeerClosed(conn));
        close(conn);
        if (reset) {
            linger lg{1, 0};
            setsockopt(c->Fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        c->Close();
        WaitForNoSessions();
        EXPECT_EQ(panel_.Read("StorageCard/keep.txt"), "old content") << "reset " << reset;
    }
    EXPECT_EQ(std::distance(ftptest::fs::directory_iterator(panel_.Card()), {}), 2);  // no temporary file left
}

// A client that is still there, and sends its next command at once, gets its
// upload without waiting for the grace time to pass.
TEST_F(FtpEngineTest, UploadOfALiveClientIsKept) {
    ftp::FtpConfig cfg = Config();
    cfg.uploadGraceMs = 60000;
    StartEngine(cfg);
    panel_.Write("StorageCard/keep.txt", "old content");
    auto c = Login();
    DataPort data;
    c->Cmd(data.PortCommand());
    EXPECT_EQ(c->Cmd("STOR keep.txt").substr(0, 4), "150 ");
    EXPECT_TRUE(data.Send("new content"));
    c->SendRaw("PWD\r\n");
    EXPECT_EQ(c->Line(30000), "226 Transfer complete.");
    EXPECT_EQ(c->Line(), "257 \"/\" is current directory.");
    EXPECT_EQ(panel_.Read("StorageCard/keep.txt"), "new content");
}

// The login time-out applies until the first login; a second login in the
// same session may take longer.
TEST_F(FtpEngineTest, SecondLoginIsNotCutByTheLoginTimeout) {
    ftp::FtpConfig cfg = Config();
    cfg.clock = clock_.Clock();
    StartEngine(cfg);
    auto c = Login();
    EXPECT_EQ(c->Cmd("USER Maker"), "331 Password required for Maker.");
    // Past the login time-out: the session looks at it again after each
    // command, and a cut would answer the next one with "421 Login timeout.".
    clock_.offsetSec = cfg.loginTimeoutSec + 1;
    EXPECT_EQ(c->Cmd("PASS 4321"), "230 User Maker logged in.");
    EXPECT_EQ(c->Cmd("PWD"), "257 \"/\" is current directory.");
}

// Every refusal is answered the delay after its PASS arrived, and the next no
// sooner than the delay after the previous one, whatever name it named and
// whatever its checks cost.
TEST_F(FtpEngineTest, RefusalsAreAnsweredAFixedTimeAfterThePassArrived) {
    ftp::FtpConfig cfg = Config();
    cfg.failedLoginDelayMs = 10000;
    cfg.clock = clock_.Clock();
    StartEngine(cfg);
    auto c = Connect();
    auto before = std::chrono::steady_clock::now();
    c->SendRaw("USER oper\r\nPASS bad\r\nUSER nobody\r\nPASS bad\r\nUSER Maker\r\nPASS bad\r\n");
    for (const char* user : {"oper", "nobody", "Maker"}) {
        EXPECT_EQ(c->Line(), std::string("331 Password required for ") + user + ".");
        EXPECT_EQ(c->Line(), "530 Not logged in, user or password incorrect!");
    }
    auto due = clock_.Sleeps();
    ASSERT_EQ(due.size(), 3u);
    EXPECT_GE(due[0] - before, std::chrono::seconds(10));
    EXPECT_EQ(due[1] - due[0], std::chrono::seconds(10));
    EXPECT_EQ(due[2] - due[1], std::chrono::seconds(10));
}

// One address holds at most eight sessions: its ninth connection takes the
// place of its oldest session without a login, and is refused when all eight
// have logged in; other addresses are not held back.
TEST_F(FtpEngineTest, OneAddressHoldsAtMostEightSessions) {
    std::vector<std::unique_ptr<Client>> mine;
    for (int i = 0; i < 8; ++i)
        mine.push_back(Connect());
    auto ninth = Login();
    EXPECT_EQ(mine[0]->Line(), kGaveWay);
    EXPECT_TRUE(mine[0]->ClosedWithin(2000));
    mine.clear();
    ninth.reset();
    WaitForNoSessions();
    std::vector<std::unique_ptr<Client>> loggedIn;
    for (int i = 0; i < 8; ++i)
        loggedIn.push_back(Login());
    Client refused(port_);
    EXPECT_EQ(refused.Line(), "421 Too many connections from your address.");
    EXPECT_TRUE(refused.ClosedWithin(2000));
    Client other(port_, "127.0.0.2");
    EXPECT_EQ(other.Line(), kGreeting);
    EXPECT_NE(
        panel_.Read("StorageCard/LogFiles/FtpSrv.log").find("\r\n: [ServerMain][TOO MANY SESSIONS] peer=127.0.0.1"),
        std::string::npos);
    loggedIn.pop_back();  // a session ends: the address may open one again
    EXPECT_TRUE(testsupport::WaitFor([this] { return Client(port_).Line() == kGreeting; }));
}

// Ten refused logins from one address within ten minutes refuse that
// address's logins, even right ones, for ten minutes; others still log in.
TEST_F(FtpEngineTest, TenRefusedLoginsBlockTheAddress) {
    ftp::FtpConfig cfg = Config();
    cfg.clock = clock_.Clock();
    cfg.loginTimeoutSec = 3600;  // the session waits out the block without a login
    StartEngine(cfg);
    std::unique_ptr<Client> c;
    for (int i = 0; i < 10; ++i) {
        if (i % 3 == 0)
            c = Connect();  // a session ends after its third refusal
        c->Cmd("USER oper");
        EXPECT_EQ(c->Cmd("PASS guess" + std::to_string(i)), "530 Not logged in, user or password incorrect!");
    }
    c = Connect();
    c->Cmd("USER oper");
    EXPECT_EQ(c->Cmd("PASS operpass"), "530 Not logged in, user or password incorrect!");
    {
        Client other(port_, "127.0.0.2");
        EXPECT_EQ(other.Line(), "220 DalFtpSvr (V1.3.01).");
        other.Cmd("USER oper");
        EXPECT_EQ(other.Cmd("PASS operpass"), "230 User oper logged in.");
    }
    clock_.offsetSec = 590;
    c->Cmd("USER oper");
    EXPECT_EQ(c->Cmd("PASS operpass"), "530 Not logged in, user or password incorrect!");
    clock_.offsetSec = 610;
    c->Cmd("USER oper");
    EXPECT_EQ(c->Cmd("PASS operpass"), "230 User oper logged in.");
    std::string log = panel_.Read("StorageCard/LogFiles/FtpSrv.log");
    EXPECT_NE(log.find("[Session::exec][ADDRESS BLOCKED]"), std::string::npos) << log;
    EXPECT_NE(log.find("peer=127.0.0.1: 10 refused logins"), std::string::npos) << log;
    EXPECT_NE(log.find("peer=127.0.0.1 user=oper (address blocked)"), std::string::npos);
    EXPECT_EQ(log.find("guess"), std::string::npos);
    EXPECT_EQ(log.find("operpass"), std::string::npos);
}

// Temporary files of uploads that a killed server left are removed at start;
// those of uploads in progress are never listed, read, replaced or removed.
TEST_F(FtpEngineTest, UploadTemporariesAreRemovedAtStartAndNeverShown) {
    engine_.reset();
    panel_.Write("StorageCard/.~ftp7.tmp", "left");
    panel_.Write("StorageCard/LogFiles/Old/.~ftp12.tmp", "left");
    panel_.Write("Flash/.~ftp3.tmp", "left");
    panel_.Write("StorageCard/.~ftpx.tmp", "a file of the user");
    panel_.Write("StorageCard/a.tmp", "a file of the user");
    StartEngine(Config());
    for (const char* gone : {"StorageCard/.~ftp7.tmp", "StorageCard/LogFiles/Old/.~ftp12.tmp", "Flash/.~ftp3.tmp"})
        EXPECT_FALSE(panel_.Exists(gone)) << gone;
    EXPECT_TRUE(panel_.Exists("StorageCard/.~ftpx.tmp"));
    EXPECT_TRUE(panel_.Exists("StorageCard/a.tmp"));

    panel_.Write("StorageCard/.~ftp9.tmp", "another session's upload");
    auto c = Login();
    EXPECT_EQ(Names(*c), (std::vector<std::string>{".~ftpx.tmp", "LogFiles", "a.tmp"}));
    DataPort data;
    c->Cmd(data.PortCommand());
    RunTable(*c, {{"RETR .~ftp9.tmp", "550 \\StorageCard\\.~ftp9.tmp: can't find the file"},
                  {"RETR .~FTP9.TMP", "550 \\StorageCard\\.~FTP9.TMP: can't find the file"},
                  {"STOR .~ftp9.tmp", "550 \\StorageCard\\.~ftp9.tmp: can't open the file"},
                  {"DELE .~ftp9.tmp", "550 .~ftp9.tmp: can't find the file."}});
    EXPECT_EQ(panel_.Read("StorageCard/.~ftp9.tmp"), "another session's upload");
}

// The storage card mounted elsewhere: "\StorageCard" is a link, and it is
// served; links inside it stay refused.
TEST_F(FtpEngineTest, CardFolderThatIsALinkIsServed) {
    ftptest::fs::path elsewhere = MakeTempFolder("ftpcard.");
    ftptest::fs::create_directories(elsewhere / "secret");
    panel_.Write("StorageCard/f.txt", "on the card");
    ftptest::fs::rename(panel_.Card(), elsewhere / "card");
    ftptest::fs::create_symlink(elsewhere / "card", panel_.Card());
    ftptest::fs::create_symlink(elsewhere / "secret", elsewhere / "card" / "inner");
    {
        auto c = Login();
        EXPECT_EQ(Names(*c), (std::vector<std::string>{"LogFiles", "f.txt"}));
        DataPort d1;
        c->Cmd(d1.PortCommand());
        EXPECT_EQ(c->Cmd("RETR f.txt"), "150 Opening BINARY mode data connection for \\StorageCard\\f.txt(11 bytes).");
        std::string got;
        EXPECT_TRUE(d1.Receive(got));
        EXPECT_EQ(got, "on the card");
        EXPECT_EQ(c->Line(), "226 Transfer complete.");
        DataPort d2;
        c->Cmd(d2.PortCommand());
        EXPECT_EQ(c->Cmd("STOR new.txt").substr(0, 4), "150 ");
        EXPECT_TRUE(d2.Send("stored"));
        EXPECT_EQ(c->Line(), "226 Transfer complete.");
        RunTable(*c, {{"CWD LogFiles", "250 CWD command successful."},
                      {"CWD /inner", "550 /inner: can't find the directory."},
                      {"MKD /inner/x", "550 /inner/x: can't create a file when that file already exists."}});
    }
    auto full = Login("Maker", "Abcdefgh@1234");
    RunTable(*full, {{"CWD StorageCard", "250 CWD command successful."},
                     {"RMD /StorageCard", "550 /StorageCard: can't find the file."}});
    EXPECT_EQ(Names(*full), (std::vector<std::string>{"LogFiles", "f.txt", "new.txt"}));
    std::ifstream in(elsewhere / "card" / "new.txt");
    std::string stored;
    std::getline(in, stored);
    EXPECT_EQ(stored, "stored");
    EXPECT_TRUE(ftptest::fs::is_directory(elsewhere / "secret"));
    std::error_code ec;
    ftptest::fs::remove_all(elsewhere, ec);
}

// Only the panel's own top folders may be links: a link of any other name
// directly below the root leads nowhere, not even for a full-access login.
TEST_F(FtpEngineTest, OnlyTheTopFoldersMayBeLinks) {
    ftptest::fs::path elsewhere = MakeTempFolder("ftpout.");
    ftptest::fs::create_directories(elsewhere / "out");
    ftptest::fs::create_directories(elsewhere / "disk");
    std::ofstream(elsewhere / "out" / "secret.txt") << "outside";
    std::ofstream(elsewhere / "disk" / "d.txt") << "on the disk";
    ftptest::fs::create_symlink(elsewhere / "out", panel_.Root() / "outlink");
    ftptest::fs::create_symlink(elsewhere / "disk", panel_.Root() / "HardDisk");
    auto c = Login("Maker", "Abcdefgh@1234");
    DataPort data;
    c->Cmd(data.PortCommand());
    RunTable(*c, {{"RETR outlink/secret.txt", "550 \\outlink\\secret.txt: can't find the file"},
                  {"RETR /OUTLINK/secret.txt", "550 \\OUTLINK\\secret.txt: can't find the file"},
                  {"STOR outlink/new.txt", "550 \\outlink\\new.txt: can't open the file"},
                  {"MKD outlink/sub", "550 outlink/sub: can't create a file when that file already exists."},
                  {"DELE outlink/secret.txt", "550 outlink/secret.txt: can't find the file."},
                  {"CWD outlink", "550 outlink: can't find the directory."},
                  {"CWD /HardDisk", "250 CWD command successful."}});
    EXPECT_EQ(Names(*c), std::vector<std::string>{"d.txt"});
    c->Cmd("CWD /");
    std::vector<std::string> top = Names(*c);
    EXPECT_EQ(std::count(top.begin(), top.end(), "outlink"), 0);
    EXPECT_EQ(std::count(top.begin(), top.end(), "HardDisk"), 1);
    EXPECT_FALSE(ftptest::fs::exists(elsewhere / "out" / "new.txt"));
    EXPECT_FALSE(ftptest::fs::exists(elsewhere / "out" / "sub"));
    EXPECT_TRUE(ftptest::fs::exists(elsewhere / "out" / "secret.txt"));
    std::error_code ec;
    ftptest::fs::remove_all(elsewhere, ec);
}

// A refused PASS runs as many verifications whatever name it named: one
// that no account has, the service user's (two passwords) or the configured
// account's.
TEST_F(FtpEngineTest, EveryRefusalCostsTheSameVerifications) {
    auto cost = [&](const std::string& user) {
        auto c = Connect();
        const uint64_t before = engine_->Verifier().Taken();
        if (!user.empty())
            c->Cmd("USER " + user);
        EXPECT_EQ(c->Cmd("PASS wrong"), "530 Not logged in, user or password incorrect!") << user;
        return engine_->Verifier().Taken() - before;
    };
    const uint64_t unknown = cost("nobody");
    EXPECT_EQ(unknown, 2u);  // the service user has two passwords
    for (const char* user : {"Maker", "oper", "MAKER", ""})
        EXPECT_EQ(cost(user), unknown) << user;  // "": PASS without USER
}

// A client that sends QUIT and closes at once, before it reads the reply to
// its upload, sent every byte: the upload is kept, whether QUIT came behind
// the STOR in one packet or after the data.
TEST_F(FtpEngineTest, UploadFollowedByQuitAndCloseIsKept) {
    for (int form = 0; form < 3; ++form) {
        const bool pipelined = form == 1, reset = form == 2;
        panel_.Write("StorageCard/keep.txt", "old content");
        auto c = Login();
        DataPort data;
        c->Cmd(data.PortCommand());
        c->SendRaw(pipelined ? "STOR keep.txt\r\nQUIT\r\n" : "STOR keep.txt\r\n");
        EXPECT_EQ(c->Line().substr(0, 4), "150 ");
        int conn = data.Accept();
        ASSERT_GE(conn, 0);
        EXPECT_EQ(send(conn, "new content", 11, MSG_NOSIGNAL), 11);
        if (!pipelined)
            c->SendRaw("QUIT\r\n");
        if (reset) {
            linger lg{1, 0};
            setsockopt(c->Fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        }
        c->Close();  // the control connection ends before the data connection
        close(conn);
        WaitForNoSessions();
        EXPECT_EQ(panel_.Read("StorageCard/keep.txt"), "new content") << "form " << form;
    }
    // A control connection that ends without QUIT still loses the upload.
    auto c = Login();
    DataPort data;
    c->Cmd(data.PortCommand());
    EXPECT_EQ(c->Cmd("STOR keep.txt").substr(0, 4), "150 ");
    int conn = data.Accept();
    ASSERT_GE(conn, 0);
    EXPECT_EQ(send(conn, "partial", 7, MSG_NOSIGNAL), 7);
    c->SendRaw("NOOP\r\n");
    c->Close();
    close(conn);
    WaitForNoSessions();
    EXPECT_EQ(panel_.Read("StorageCard/keep.txt"), "new content");
}

// Small uploads of a client that waits for each reply are answered without
// a fixed wait after their data: ten of them take far less than the 300 ms
// each that such a wait would cost.
TEST_F(FtpEngineTest, SmallUploadsAreNotHeldAfterTheirData) {
    StartEngine([] {
        ftp::FtpConfig cfg = Config();
        cfg.uploadGraceMs = ftp::FtpConfig().uploadGraceMs;
        return cfg;
    }());
    auto c = Login();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        DataPort data;
        c->Cmd(data.PortCommand());
        const std::string name = "small" + std::to_string(i) + ".txt";
        EXPECT_EQ(c->Cmd("STOR " + name).substr(0, 4), "150 ");
        EXPECT_TRUE(data.Send(std::string(1024, 'x')));
        EXPECT_EQ(c->Line(), "226 Transfer complete.");
        EXPECT_EQ(panel_.Read("StorageCard/" + name), std::string(1024, 'x'));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10 * 300));
}

// A name the file system cannot take is refused before any data is taken.
TEST_F(FtpEngineTest, OverlongNameIsRefusedBeforeTheTransfer) {
    const std::string ascii(256, 'n');        // 256 bytes
    const std::string accented(130, '\xE9');  // 130 characters, 260 bytes on the card
    const std::string fits(255, 'f');
    auto full = Login("Maker", "Abcdefgh@1234");
    auto card = Login();
    struct Case {
        Client* client;
        std::string name;
        std::string path;
    } cases[] = {{full.get(), ascii, "\\" + ascii}, {card.get(), accented, "\\StorageCard\\" + accented}};
    for (const auto& k : cases) {
        DataPort data;
        k.client->Cmd(data.PortCommand());
        const std::string want = "550 " + k.path + ": can't open the file";
        EXPECT_EQ(k.client->Cmd("STOR " + k.name), want.substr(0, 254));  // a reply holds 256 bytes
        EXPECT_EQ(data.Accept(0), -1);                                    // no data connection was opened
        EXPECT_EQ(k.client->Cmd("PWD"), "257 \"/\" is current directory.");
    }
    DataPort data;
    card->Cmd(data.PortCommand());
    EXPECT_EQ(card->Cmd("STOR " + fits).substr(0, 4), "150 ");
    EXPECT_TRUE(data.Send("longest name"));
    EXPECT_EQ(card->Line(), "226 Transfer complete.");
    EXPECT_EQ(panel_.Read("StorageCard/" + fits), "longest name");
}

// Names with control characters, made on the card by other means, are not
// listed: a CR LF in a name would add a forged line to a listing.
TEST_F(FtpEngineTest, NamesWithControlCharactersAreNotListed) {
    panel_.Write("StorageCard/plain.txt", "x");
    panel_.Write("StorageCard/a\r\n-rw-rw-rw-   1 owner    group      1          Jan  1  2020 forged", "x");
    panel_.Write("StorageCard/bell\x07.txt", "x");
    panel_.Write("StorageCard/del\x7F", "x");
    auto c = Login();
    EXPECT_EQ(Names(*c), (std::vector<std::string>{"LogFiles", "plain.txt"}));
    DataPort data;
    c->Cmd(data.PortCommand());
    EXPECT_EQ(c->Cmd("LIST").substr(0, 4), "150 ");
    std::string got;
    EXPECT_TRUE(data.Receive(got));
    EXPECT_EQ(c->Line(), "226 Transfer complete.");
    EXPECT_EQ(got.find("forged"), std::string::npos) << got;
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 2) << got;  // LogFiles, plain.txt
}

// The sessions' listing files are the server's own: no session sees, reads,
// replaces, removes or enters one, no session can put a name in the way of
// another's, and what an earlier run left is removed at start. The names the
// clients are told ("\StorageCard\<session>.FTP") are the operator's own.
TEST_F(FtpEngineTest, ListingFilesAreOutOfEverySessionsReach) {
    engine_.reset();
    panel_.Write("StorageCard/.~ftp77.lst", "left by an earlier run");
    panel_.Write("StorageCard/77.FTP", "a file of the user");
    panel_.Write("StorageCard/notes.FTP", "a file of the user");
    panel_.Write("StorageCard/LogFiles/5.FTP", "a file of the user");
    StartEngine(Config());
    EXPECT_FALSE(panel_.Exists("StorageCard/.~ftp77.lst"));
    auto full = Login("Maker", "Abcdefgh@1234");  // session 1: its listings are "\StorageCard\.~ftp1.lst"
    auto card = Login("Maker", "4321");
    // The full-access session's listing as it stands while it is sent.
    panel_.Write("StorageCard/.~ftp1.lst", "-rw-rw-rw-   1 owner    group      1          Jan  1  2020 secret\r\n");
    const std::vector<std::string> names{"77.FTP", "LogFiles", "notes.FTP"};
    EXPECT_EQ(Names(*card), names);
    DataPort data;
    card->Cmd(data.PortCommand());
    RunTable(*card, {{"RETR .~ftp1.lst", "550 \\StorageCard\\.~ftp1.lst: can't find the file"},
                     {"RETR ./.~FTP1.LST", "550 \\StorageCard\\.~FTP1.LST: can't find the file"},
                     {"RETR LogFiles/../.~ftp1.lst", "550 \\StorageCard\\.~ftp1.lst: can't find the file"},
                     {"STOR .~ftp1.lst", "550 \\StorageCard\\.~ftp1.lst: can't open the file"},
                     {"DELE .~ftp1.lst", "550 .~ftp1.lst: can't find the file."},
                     {"CWD .~ftp1.lst", "550 .~ftp1.lst: can't find the directory."},
                     {"MKD /.~ftp2.lst", "550 /.~ftp2.lst: can't create a file when that file already exists."},
                     {"STOR .~ftp2.lst", "550 \\StorageCard\\.~ftp2.lst: can't open the file"},
                     {"RETR 77.FTP", "150 Opening BINARY mode data connection for \\StorageCard\\77.FTP(18 bytes)."}});
    EXPECT_EQ(card->Line(), "226 Transfer complete.");
    EXPECT_EQ(panel_.Read("StorageCard/.~ftp1.lst").substr(0, 10), "-rw-rw-rw-");
    EXPECT_FALSE(panel_.Exists("StorageCard/.~ftp2.lst"));
    full->Cmd("CWD /StorageCard");
    EXPECT_EQ(Names(*full), names);
    DataPort fullData;
    full->Cmd(fullData.PortCommand());
    EXPECT_EQ(full->Cmd("RETR /StorageCard/.~ftp1.lst"), "550 \\StorageCard\\.~ftp1.lst: can't find the file");
    // Names in the way of the card session's listing (session 2), made by
    // other means: a folder, a link; its listings are made all the same.
    ftptest::fs::create_directories(panel_.Card() / ".~ftp2.lst");
    EXPECT_EQ(Names(*card), names);
    ftptest::fs::create_symlink(panel_.Root() / "Flash", panel_.Card() / ".~ftp2.lst");
    EXPECT_EQ(Names(*card), names);
    EXPECT_FALSE(panel_.Exists("StorageCard/.~ftp2.lst"));
    EXPECT_TRUE(panel_.Exists("Flash/Config/service.cfg"));
    EXPECT_EQ(panel_.Read("StorageCard/77.FTP"), "a file of the user");
}

// An upload is on the storage before the rename makes it the file (the old
// file still in place at the sync), and the rename is on it after.
std::mutex g_syncLock;
std::vector<std::pair<std::string, std::string>> g_syncs;  // synced path, the target's content then
std::string g_syncTarget;

void RecordSync(const char* hostPath, bool folder) {
    std::ifstream in(g_syncTarget, std::ios::binary);
    std::lock_guard<std::mutex> g(g_syncLock);
    g_syncs.emplace_back(std::string(folder ? "folder " : "file ") + hostPath,
                         std::string(std::istreambuf_iterator<char>(in), {}));
}

TEST_F(FtpEngineTest, UploadIsSyncedBeforeItsRename) {
    panel_.Write("StorageCard/LogFiles/keep.txt", "old content");
    g_syncTarget = (panel_.Card() / "LogFiles" / "keep.txt").string();
    {
        std::lock_guard<std::mutex> g(g_syncLock);
        g_syncs.clear();
    }
    SetSyncObserver(&RecordSync);
    auto c = Login();
    DataPort data;
    c->Cmd(data.PortCommand());
    EXPECT_EQ(c->Cmd("STOR LogFiles/keep.txt").substr(0, 4), "150 ");
    EXPECT_TRUE(data.Send("new content"));
    EXPECT_EQ(c->Line(), "226 Transfer complete.");
    SetSyncObserver(nullptr);
    std::lock_guard<std::mutex> g(g_syncLock);
    const std::string folder = (panel_.Card() / "LogFiles").string();
    EXPECT_EQ(g_syncs, (std::vector<std::pair<std::string, std::string>>{
                           {"file " + folder + "/.~ftp1.tmp", "old content"}, {"folder " + folder, "new content"}}));
}

}  // namespace
