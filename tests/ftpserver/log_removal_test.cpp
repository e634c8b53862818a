// A log the panel writes, fetched and deleted by a service laptop through the
// panel's own FTP server (curl, as a laptop's client does): the lines logged
// after the delete reach a new file that begins with its header.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "core/password.h"
#include "ftpserver/ftpengine.h"
#include "tests/core/test_logs_support.h"

namespace {

const std::string kHeader = "Date;Time;Instance;PortId;DeviceName;RunState;MountDistance (mm);Lvl;Action\r\n";

// What the command printed on its standard output, and its exit status.
int RunCommand(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return -1;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    return pclose(p);
}

class LogRemovalOverFtp : public testsupport::SystemLogFixture {
protected:
    void SetUp() override {
        SystemLogFixture::SetUp();
        testsupport::WriteHostFile(panel_.Root() + "/Flash/Config/service.cfg",
                                   "FtpServiceUser=Maker\nFtpServicePassword=" + HashPassword("Abcdefgh@1234") +
                                       "\nFtpCardPassword=" + HashPassword("4321") + "\n");
        testsupport::WriteHostFile(panel_.Root() + "/Flash/Config/main.cfg",
                                   "RemoteUsername=oper\nRemotePassword=" + HashPassword("operpass") + "\n");
        ftp::FtpConfig config;
        config.bindAddress = "127.0.0.1";
        config.failedLoginDelayMs = 0;
        config.transferPauseMs = 0;
        engine_ = std::make_unique<ftp::FtpEngine>(config);
        ASSERT_TRUE(engine_->Init());
        ASSERT_TRUE(engine_->Start(0));
    }
    void TearDown() override {
        engine_.reset();
        SystemLogFixture::TearDown();
    }
    void Log(int first, int count) {
        for (int i = first; i < first + count; ++i)
            system_.WriteLine((L"n;" + std::to_wstring(i) + L"\r\n").c_str());
        system_.Flush();
        WaitForFileSyncs();
    }
    // curl's fetch of the day's system log, then its delete, in active mode.
    std::string FetchAndDelete(const std::string& name) {
        const std::string url =
            "ftp://oper:operpass@127.0.0.1:" + std::to_string(engine_->ListeningPort()) + "/LogFiles/" + name;
        std::string out;
        EXPECT_EQ(RunCommand("curl -s -S --ftp-port 127.0.0.1 -Q '-DELE " + name + "' '" + url + "' 2>&1", out), 0)
            << out;
        return out;
    }

    std::unique_ptr<ftp::FtpEngine> engine_;
};

TEST_F(LogRemovalOverFtp, TheLinesAfterADeleteReachANewFileWithItsHeader) {
    const std::string name = "System_20261213.Action.csv";
    Log(0, 3);
    EXPECT_EQ(FetchAndDelete(name), kHeader + "n;0\r\nn;1\r\nn;2\r\n");
    EXPECT_FALSE(panel_.LogExists(name));
    Log(3, 2);
    EXPECT_EQ(SystemFile(), kHeader + "n;3\r\nn;4\r\n");
    EXPECT_EQ(testsupport::CountOf(panel_.TraceText(), "[CLogBase::WriteNow][System][20261213]-->"), 1u);
}

}  // namespace
