/*
 * Works the server's dialog object by calling its handlers directly on the test's thread, with no
 * modal loop. Initialising it starts the engine, and the button handlers stop and restart it. Log
 * lines posted from other threads reach the log only when the test pumps them, while the handlers'
 * own lines show at once.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ftp_test_support.h"
#include "ftpserver/ftpengine.h"
#include "ftpserver/ftpwindow.h"
#include "platform/process.h"

namespace {

TEST(FtpWindow, StartsTheEngineAndFollowsStartStop) {
  ftptest::TempPanel panel;
  ftp::FtpConfig cfg;
  cfg.bindAddress = "127.0.0.1";
  ftp::FtpConfigure(cfg);
  {
    ftp::CDalFtpSvrDlg dlg(0);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.Title(), "DalFtpSvr");
    EXPECT_TRUE(FindWindowTitle(L"DalFtpSvr"));
    EXPECT_TRUE(ftp::FtpRunning());
    EXPECT_FALSE(dlg.StartEnabled());
    EXPECT_TRUE(dlg.StopEnabled());
    EXPECT_EQ(dlg.LogText().rfind("\r\nDalFtpSvr setup (", 0), 0u);
    EXPECT_NE(dlg.LogText().find(")\r\nDalFtpSvr started."), std::string::npos);

    uint16_t port = ftp::FtpProcessEngine().ListeningPort();
    {
      ftptest::Client c(port);
      EXPECT_EQ(c.Line(), "220 DalFtpSvr (V1.3.01).");
    }
    // The accept thread has only posted its line; pumping takes it into the log.
    dlg.Pump(1000);
    EXPECT_NE(dlg.LogText().find("\r\naccepting(1)"), std::string::npos);

    std::string before = dlg.LogText();
    dlg.OnBnClickedBtnStart();  // already running: one more line only
    EXPECT_EQ(dlg.LogText(), before + "\r\nDalFtpSvr started.");
    dlg.OnBnClickedBtnStop();
    EXPECT_FALSE(ftp::FtpRunning());
    EXPECT_TRUE(dlg.StartEnabled());
    EXPECT_FALSE(dlg.StopEnabled());
    dlg.OnBnClickedBtnStart();
    EXPECT_TRUE(ftp::FtpRunning());
    EXPECT_FALSE(dlg.StartEnabled());
    EXPECT_NE(ftp::FtpProcessEngine().ListeningPort(), 0);
    // Destroying the window stops the engine that the last Start left running, and the title can
    // no longer be found.
    dlg.OnDestroy();
    EXPECT_FALSE(ftp::FtpRunning());
    EXPECT_FALSE(FindWindowTitle(L"DalFtpSvr"));
  }
  std::string log = panel.Read("StorageCard/LogFiles/FtpSrv.log");
  EXPECT_NE(log.find("\r\n: [IP="), std::string::npos);
}

TEST(FtpWindow, LogKeepsTheNewestLinesInOrder) {
  ftptest::TempPanel panel;
  ftp::CDalFtpSvrDlg dlg(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&dlg, t] {
      for (int i = 0; i < 100; ++i) dlg.Post("\r\nline " + std::to_string(t) + "." + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  // Pumps until nothing is left, so all 400 posted lines have passed through the log before they
  // are counted.
  while (dlg.Pump(10)) {
  }
  EXPECT_EQ(dlg.LogLines(), ftp::CDalFtpSvrDlg::kMaxLogLines);
  // Each thread's lines keep their order; the oldest went first.
  std::string text = dlg.LogText();
  std::vector<int> lastSeen(4, -1);
  int shown = 0;
  for (size_t pos = 0; (pos = text.find("\r\nline ", pos)) != std::string::npos; pos += 2) {
    int t = 0, i = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + pos, "\r\nline %d.%d", &t, &i), 2);
    EXPECT_GT(i, lastSeen[static_cast<size_t>(t)]);
    lastSeen[static_cast<size_t>(t)] = i;
    ++shown;
  }
  EXPECT_EQ(shown, 199);  // the first line of the log is the empty one before the first line break
  // Added directly, without pumping. The log is already full, so the oldest line makes room and
  // the count stays the same.
  dlg.AppendLog("\r\nnewest");
  EXPECT_EQ(dlg.LogLines(), ftp::CDalFtpSvrDlg::kMaxLogLines);
  EXPECT_EQ(dlg.LogText().substr(dlg.LogText().size() - 8), "\r\nnewest");
}

}  // namespace
