// DalFtpSvr.exe: the panel's FTP server. Runs only while the storage card is
// present; headless, it keeps its log in memory and on stdout.
//   OSTREL_FTP_PORT, OSTREL_FTP_ADDR  listening port (21) and address (the host's first IPv4)
//   SIGTERM, SIGINT                   close: stop the engine and end
//   SIGUSR1, SIGUSR2                  the Stop and Start buttons
//   DalFtpSvr.exe --hash-password     prints the hash of the password read from stdin,
//                                     (a value for main.cfg or service.cfg)
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "core/password.h"
#include "ftpserver/ftpengine.h"
#include "ftpserver/ftpfiles.h"
#include "ftpserver/ftplog.h"
#include "ftpserver/ftpwindow.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--hash-password") == 0) {
    std::string plain;
    std::getline(std::cin, plain);
    std::string hash = HashPassword(plain);
    if (hash.empty()) return 1;
    std::printf("%s\n", hash.c_str());
    return 0;
  }

  ftp::CreateLogFolder();
  std::vector<ftp::FtpEntry> entries;
  if (!ftp::ListFolder(L"\\StorageCard", entries) || entries.empty()) return 0;  // no storage card

  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2, SIGHUP}) sigaddset(&signals, s);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before any engine thread exists
  signal(SIGPIPE, SIG_IGN);

  ftp::FtpConfig config;
  if (const char* addr = std::getenv("OSTREL_FTP_ADDR")) config.bindAddress = addr;
  uint16_t port = ftp::FTP_PORT;
  if (const char* p = std::getenv("OSTREL_FTP_PORT")) {
    long v = std::strtol(p, nullptr, 10);
    if (v > 0 && v < 65536) port = static_cast<uint16_t>(v);
  }
  ftp::FtpConfigure(config);

  ftp::CDalFtpSvrDlg dlg(port);
  dlg.OnInitDialog();
  size_t shown = 0;
  auto echo = [&] {
    std::string text = dlg.LogText();
    if (text.size() < shown) shown = 0;  // the oldest lines went
    std::fwrite(text.data() + shown, 1, text.size() - shown, stdout);
    std::fflush(stdout);
    shown = text.size();
  };
  echo();
  for (;;) {
    dlg.Pump(200);
    echo();
    timespec now{0, 0};
    int s = sigtimedwait(&signals, nullptr, &now);
    if (s == SIGUSR1) dlg.OnBnClickedBtnStop();
    else if (s == SIGUSR2) dlg.OnBnClickedBtnStart();
    else if (s > 0) break;
  }
  dlg.OnDestroy();
  echo();
  std::fputs("\n", stdout);
  return 0;
}
