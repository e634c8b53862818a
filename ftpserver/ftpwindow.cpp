#include "ftpserver/ftpwindow.h"

#include <chrono>
#include <cstdio>

#include "ftpserver/ftpengine.h"
#include "ftpserver/ftplog.h"
#include "platform/process.h"

namespace ftp {

CDalFtpSvrDlg::CDalFtpSvrDlg(uint16_t port) : port_(port) {
  SetStatusSink([this](const std::string& line) { Post(line); });
}

CDalFtpSvrDlg::~CDalFtpSvrDlg() {
  OnDestroy();
  SetStatusSink(nullptr);
}

void CDalFtpSvrDlg::OnInitDialog() {
  if (FtpInit()) FtpStart(port_);
  address_ = LocalAddress();
  title_ = "DalFtpSvr";
  titleId_ = PublishWindowTitle(L"DalFtpSvr");  // the launcher looks for this title
  char line[128];
  std::snprintf(line, sizeof line, "\r\nDalFtpSvr setup (%s)", address_.c_str());
  AppendLog(line);
  AppendLog("\r\nDalFtpSvr started.");
  FtpLog("[IP=%s]", address_.c_str());
  startEnabled_ = !FtpRunning();
  stopEnabled_ = FtpRunning();
}

void CDalFtpSvrDlg::OnBnClickedBtnStart() {
  AppendLog("\r\nDalFtpSvr started.");
  if (FtpRunning()) return;
  if (FtpStart(port_)) {
    startEnabled_ = false;
    stopEnabled_ = true;
  }
}

void CDalFtpSvrDlg::OnBnClickedBtnStop() {
  AppendLog("\r\nDalFtpSvr stopped.");
  if (!FtpRunning()) return;
  FtpStop();
  stopEnabled_ = false;
  startEnabled_ = true;
}

void CDalFtpSvrDlg::OnDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (titleId_ != 0) WithdrawWindowTitle(titleId_);
  titleId_ = 0;
  FtpStop();
  FtpRelease();
  Pump(0);
}

size_t CDalFtpSvrDlg::LogLines() const {
  if (log_.empty()) return 0;
  size_t lines = 1;
  for (size_t pos = log_.find("\r\n"); pos != std::string::npos; pos = log_.find("\r\n", pos + 2)) ++lines;
  return lines;
}

void CDalFtpSvrDlg::AppendLog(const std::string& text) {
  log_ += text;
  while (LogLines() > kMaxLogLines) {
    size_t end = log_.find("\r\n");
    log_.erase(0, end + 2);
  }
}

void CDalFtpSvrDlg::Post(const std::string& text) {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    if (queue_.size() >= 4 * kMaxLogLines) queue_.pop_front();  // the window is not keeping up
    queue_.push_back(text);
  }
  queued_.notify_one();
}

bool CDalFtpSvrDlg::Pump(int waitMs) {
  std::deque<std::string> lines;
  {
    std::unique_lock<std::mutex> lock(queueLock_);
    if (waitMs > 0) queued_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return !queue_.empty(); });
    lines.swap(queue_);
  }
  for (const auto& l : lines) AppendLog(l);
  return !lines.empty();
}

}  // namespace ftp
