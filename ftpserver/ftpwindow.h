// The FTP server's window, headless: it starts the engine when it opens, keeps
// the on-screen log of the engine's status lines (at most kMaxLogLines, the
// oldest line goes first) and offers Start and Stop. Status lines from engine
// threads are queued and appended on the window's own thread, in order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace ftp {

class CDalFtpSvrDlg {
 public:
  static constexpr size_t kMaxLogLines = 200;

  explicit CDalFtpSvrDlg(uint16_t port);  // registers itself as the status sink
  ~CDalFtpSvrDlg();                       // OnDestroy when not done yet

  void OnInitDialog();
  void OnBnClickedBtnStart();
  void OnBnClickedBtnStop();
  void OnDestroy();  // stops and releases the engine

  void AppendLog(const std::string& text);
  void Post(const std::string& text);  // from any thread; never waits for the window
  bool Pump(int waitMs);               // appends queued lines; false when none came

  std::string LogText() const { return log_; }
  size_t LogLines() const;
  bool StartEnabled() const { return startEnabled_; }
  bool StopEnabled() const { return stopEnabled_; }
  const std::string& Title() const { return title_; }
  const std::string& Address() const { return address_; }

 private:
  uint16_t port_;
  std::string log_;
  std::string title_;
  std::string address_;
  bool startEnabled_ = true;
  bool stopEnabled_ = false;
  bool destroyed_ = false;
  int titleId_ = 0;
  std::mutex queueLock_;
  std::condition_variable queued_;
  std::deque<std::string> queue_;
};

}  // namespace ftp
