#include "platform/serial/serial.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/serial/inprocessline.h"

namespace {

LONG OpenErrorCode(int err) {
    switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return SERIAL_ERR_FILE_NOT_FOUND;
    case EACCES:
    case EBUSY:
    case EPERM:
        return SERIAL_ERR_ACCESS_DENIED;
    default:
        return SERIAL_ERR_GEN_FAILURE;
    }
}

const char* OpenReason(int err) {
    switch (err) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return "no such file or device";
    case EACCES:
    case EPERM:
        return "permission denied";
    case EBUSY:
        return "held by another program";
    default:
        return std::strerror(err);
    }
}

// The "COM<n>" of a port name, for the variable that names its device.
std::string PortVariable(LPCTSTR port) {
    std::string var = "OSTREL_";
    for (const wchar_t* p = port; p && *p && *p != L':'; ++p)
        var += static_cast<char>(*p >= L'a' && *p <= L'z' ? *p - L'a' + L'A' : (*p < 0x80 ? *p : L'?'));
    return var;
}

speed_t SpeedFor(CSerial::EBaudrate baud) {
    switch (baud) {
    case CSerial::EBaud9600:
        return B9600;
    case CSerial::EBaud19200:
        return B19200;
    case CSerial::EBaud38400:
        return B38400;
    case CSerial::EBaud57600:
        return B57600;
    case CSerial::EBaud115200:
        return B115200;
    }
    return B0;
}

}  // namespace

CSerial::CSerial() = default;

CSerial::~CSerial() {
    std::unique_lock fdLock(m_fdLock);
    const int fd = m_fd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    if (m_line)
        m_line->Detach();
    m_line.reset();
    m_inProcess.store(false);
}

std::shared_ptr<CInProcessLine> CSerial::Line() const {
    std::shared_lock fdLock(m_fdLock);
    return m_line;
}

std::string CSerial::DeviceForPort(LPCTSTR port) {
    if (port == nullptr)
        return {};
    const wchar_t* p = port;
    for (const wchar_t* c = L"COM"; *c; ++c, ++p) {
        const wchar_t ch = (*p >= L'a' && *p <= L'z') ? static_cast<wchar_t>(*p - L'a' + L'A') : *p;
        if (ch != *c)
            return {};
    }
    unsigned n = 0;
    int digits = 0;
    for (; *p >= L'0' && *p <= L'9'; ++p) {
        n = n * 10 + static_cast<unsigned>(*p - L'0');
        if (++digits > 3)
            return {};
    }
    if (*p == L':')
        ++p;
    if (digits == 0 || n == 0 || *p != 0)
        return {};
    const std::string var = "OSTREL_COM" + std::to_string(n);
    if (const char* env = std::getenv(var.c_str()); env != nullptr && *env != 0)
        return env;
    return "/dev/ttyS" + std::to_string(n - 1);
}

LONG CSerial::Fail(LONG code) {
    m_lastError.store(code, std::memory_order_relaxed);
    return code;
}

std::string CSerial::OpenProblem() const {
    std::lock_guard lock(m_problemLock);
    return m_openProblem;
}

LONG CSerial::FailOpen(LONG code, LPCTSTR port, const std::string& device, const char* reason) {
    std::string text;
    if (device.empty()) {
        text = "not a serial port name: ";
        for (const wchar_t* p = port; p && *p; ++p)
            text += static_cast<char>(*p < 0x80 ? *p : L'?');
    } else {
        const std::string var = PortVariable(port);
        const char* set = std::getenv(var.c_str());
        text = set && *set ? var + "=" + device : var + " not set, default " + device;
        text += ": ";
        text += reason;
    }
    {
        std::lock_guard lock(m_problemLock);
        m_openProblem = std::move(text);
    }
    return Fail(code);
}

LONG CSerial::Open(LPCTSTR port, DWORD, DWORD) {
    std::unique_lock fdLock(m_fdLock);
    if (IsOpen())
        return Fail(SERIAL_ERR_ALREADY_OPEN);
    const std::string device = DeviceForPort(port);
    if (device.empty())
        return FailOpen(SERIAL_ERR_FILE_NOT_FOUND, port, device, "");
    if (auto line = FindInProcessLine(device))
        return OpenLine(port, device, std::move(line));
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        return FailOpen(OpenErrorCode(err), port, device, OpenReason(err));
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ::close(fd);
        return FailOpen(SERIAL_ERR_FILE_NOT_FOUND, port, device, "not a terminal");
    }
    // One owner at a time: an advisory lock between our programs (root
    // passes TIOCEXCL, so it alone would not do).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return FailOpen(SERIAL_ERR_ACCESS_DENIED, port, device, "held by another program");
    }
    ::ioctl(fd, TIOCEXCL);
    m_mask.store(0, std::memory_order_relaxed);
    m_fd.store(fd, std::memory_order_release);
    {
        std::lock_guard lock(m_problemLock);
        m_openProblem.clear();
    }
    return Fail(SERIAL_OK);
}

LONG CSerial::OpenLine(LPCTSTR port, const std::string& device, std::shared_ptr<CInProcessLine> line) {
    // m_fdLock is held by Open.
    if (line->HungUp())
        return FailOpen(SERIAL_ERR_FILE_NOT_FOUND, port, device, "no such file or device");
    if (!line->Attach())
        return FailOpen(SERIAL_ERR_ACCESS_DENIED, port, device, "held by another program");
    m_mask.store(0, std::memory_order_relaxed);
    m_line = std::move(line);
    m_inProcess.store(true, std::memory_order_release);
    {
        std::lock_guard lock(m_problemLock);
        m_openProblem.clear();
    }
    return Fail(SERIAL_OK);
}

LONG CSerial::Close() {
    std::unique_lock fdLock(m_fdLock);
    if (m_line) {
        m_inProcess.store(false, std::memory_order_release);
        m_line->Detach();
        m_line.reset();
        return Fail(SERIAL_OK);
    }
    const int fd = m_fd.exchange(-1, std::memory_order_acq_rel);
    if (fd < 0)
        return Fail(SERIAL_OK);
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    return Fail(SERIAL_OK);
}

LONG CSerial::Setup(EBaudrate baud, EDataBits data, EParity parity, EStopBits stop) {
    const int fd = Fd();
    if (fd < 0 && !m_inProcess.load(std::memory_order_acquire))
        return Fail(SERIAL_ERR_INVALID_HANDLE);
    const speed_t speed = SpeedFor(baud);
    if (fd < 0)
        return Fail(speed == B0 ? SERIAL_ERR_INVALID_PARAM : SERIAL_OK);  // an in-process line has no framing
    termios tio{};
    if (speed == B0 || ::tcgetattr(fd, &tio) != 0)
        return Fail(SERIAL_ERR_INVALID_PARAM);
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    tio.c_cflag |= (data == EData7 ? CS7 : CS8) | CLOCAL | CREAD;
    if (parity != EParNone)
        tio.c_cflag |= PARENB | (parity == EParOdd ? PARODD : 0);
    if (stop == EStop2)
        tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 || ::tcsetattr(fd, TCSANOW, &tio) != 0)
        return Fail(SERIAL_ERR_INVALID_PARAM);
    return Fail(SERIAL_OK);
}

LONG CSerial::SetupHandshaking(EHandshake handshake) {
    const int fd = Fd();
    if (fd < 0)
        return Fail(m_inProcess.load(std::memory_order_acquire) ? SERIAL_OK : SERIAL_ERR_INVALID_HANDLE);
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return Fail(SERIAL_ERR_INVALID_PARAM);
    tio.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (handshake == EHandshakeHardware)
        tio.c_cflag |= CRTSCTS;
    else if (handshake == EHandshakeSoftware)
        tio.c_iflag |= IXON | IXOFF;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0)
        return Fail(SERIAL_ERR_INVALID_PARAM);
    return Fail(SERIAL_OK);
}

LONG CSerial::SetupReadTimeouts(EReadTimeout) {
    // Reads never block: the descriptor is non-blocking and VMIN/VTIME are 0.
    return Fail(IsOpen() ? SERIAL_OK : SERIAL_ERR_INVALID_HANDLE);
}

LONG CSerial::SetMask(DWORD mask) {
    if (!IsOpen())
        return Fail(SERIAL_ERR_INVALID_HANDLE);
    const DWORD before = m_mask.exchange(mask);
    AfterMaskChange(mask & ~before);
    return Fail(SERIAL_OK);
}

LONG CSerial::Read(void* buffer, DWORD size, DWORD* read) {
    if (read)
        *read = 0;
    ssize_t got = 0;
    bool hungUp = false;
    int err = 0;
    {
        std::shared_lock fdLock(m_fdLock);
        const int fd = Fd();
        if (fd < 0 && !m_line)
            return Fail(SERIAL_ERR_INVALID_HANDLE);
        if (buffer == nullptr || size == 0)
            return Fail(SERIAL_OK);
        BeforeRead();
        if (m_line) {
            std::size_t n = 0;
            hungUp = !m_line->Read(static_cast<uint8_t*>(buffer), size, &n);
            got = static_cast<ssize_t>(n);
        } else {
            got = ::read(fd, buffer, size);
        }
        err = errno;
        if (got == 0 && fd >= 0) {
            // Without data a raw read returns 0, and so does a hung-up line:
            // tell them apart by the hang-up flag.
            pollfd pfd{fd, POLLIN, 0};
            hungUp = ::poll(&pfd, 1, 0) > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL));
        }
    }
    AfterRead(got > 0 && static_cast<DWORD>(got) == size);
    if (got < 0) {
        if (err == EAGAIN || err == EINTR)
            return Fail(SERIAL_OK);
        return Fail(SERIAL_ERR_READ_FAULT);
    }
    if (hungUp)
        return Fail(SERIAL_ERR_READ_FAULT);
    if (read)
        *read = static_cast<DWORD>(got);
    return Fail(SERIAL_OK);
}

LONG CSerial::Write(const void* data, DWORD size, DWORD* written) {
    if (written)
        *written = 0;
    DWORD done = 0;
    bool drained = false;
    {
        std::lock_guard lock(m_writeLock);
        std::shared_lock fdLock(m_fdLock);
        const int fd = Fd();
        if (fd < 0 && !m_line)
            return Fail(SERIAL_ERR_INVALID_HANDLE);
        const auto* p = static_cast<const uint8_t*>(data);
        if (m_line) {
            // The far end takes the bytes as they are written: the line is
            // empty again at once.
            if (!m_line->Write(p, size))
                return Fail(SERIAL_ERR_WRITE_FAULT);
            done = size;
            drained = true;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        while (fd >= 0 && done < size) {
            const ssize_t put = ::write(fd, p + done, size - done);
            if (put > 0) {
                done += static_cast<DWORD>(put);
                continue;
            }
            if (put < 0 && errno != EAGAIN && errno != EINTR)
                break;
            // The output queue is full: wait a little for room.
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd pfd{fd, POLLOUT, 0};
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
                break;
        }
        int queued = 0;
        if (fd >= 0)
            drained = done == size && ::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued <= 0;
    }
    if (written)
        *written = done;
    if (done != size)
        return Fail(SERIAL_ERR_WRITE_FAULT);
    AfterWrite(drained);
    return Fail(SERIAL_OK);
}

// ---------------------------------------------------------------------------

CSerialEx::CSerialEx() = default;

CSerialEx::~CSerialEx() {
    // A derived class stops the listener in its own destructor (OnEvent is
    // its); this is the last guard.
    StopListener();
}

LONG CSerialEx::Close() {
    StopListener();
    return CSerial::Close();
}

LONG CSerialEx::StartListener() {
    if (!IsOpen())
        return SERIAL_ERR_INVALID_HANDLE;
    if (m_thread.joinable() || m_lineListening.load())
        return SERIAL_OK;
    if (auto line = Line()) {
        // No thread: the line tells of arrivals and of the hang-up itself,
        // on the far end's thread.
        m_lineRxPosted.store(false);
        m_lineListening.store(true);
        line->SetNotify([this] { LineArrival(); }, [this] { Report(EEventError, EErrorIOE); });
        if (line->Unread() > 0)
            LineArrival();
        return SERIAL_OK;
    }
    {
        std::lock_guard wakeLock(m_wakeLock);
        if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
            return SERIAL_ERR_GEN_FAILURE;
    }
    m_stop.store(false);
    // Counted from here: a write made right after the start still gets its event.
    const unsigned reads = m_reads.load(std::memory_order_acquire);
    const unsigned writes = m_writes.load(std::memory_order_acquire);
    m_thread = std::thread([this, reads, writes] { Listen(reads, writes); });
    return SERIAL_OK;
}

LONG CSerialEx::StopListener() {
    if (m_lineListening.exchange(false)) {
        if (auto line = Line())
            line->SetNotify(nullptr, nullptr);  // waits for a report under way
    }
    if (m_thread.joinable()) {
        m_stop.store(true);
        Wake();
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();  // stopped from its own event: it ends by itself
        else
            m_thread.join();
    }
    std::lock_guard wakeLock(m_wakeLock);
    for (int& fd : m_wake) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    return SERIAL_OK;
}

void CSerialEx::Wake() {
    const char w = 'w';
    std::lock_guard wakeLock(m_wakeLock);
    if (m_wake[1] >= 0)
        (void)!::write(m_wake[1], &w, 1);
}

void CSerialEx::BeforeRead() {
    // Counted before the bytes are taken: an arrival the listener sees after
    // this count may have come after the read, so it is reported again.
    m_reads.fetch_add(1, std::memory_order_acq_rel);
    m_lineRxPosted.store(false, std::memory_order_release);
}

void CSerialEx::AfterRead(bool filled) {
    // A read that filled its buffer may have left bytes behind: the listener
    // looks at the queue again. Otherwise the next arrival wakes it.
    if (filled)
        LookAgain();
}

void CSerialEx::LookAgain() {
    if (m_lineListening.load()) {
        if (auto line = Line(); line && line->Unread() > 0)
            LineArrival();
        return;
    }
    Wake();
}

void CSerialEx::LineArrival() {
    // Once per arrival until the next read, as the listener thread reports;
    // an arrival the mask kept back is told when the mask lets it through.
    // A mask changed meanwhile is looked at again: its own look may have
    // found this arrival under way.
    while (!m_lineRxPosted.exchange(true)) {
        if (Report(EEventRecv, 0) & EEventRecv)
            return;
        m_lineRxPosted.store(false);
        if (!(GetEventMask() & EEventRecv))
            return;
    }
}

void CSerialEx::AfterMaskChange(DWORD added) {
    // Bytes that came while the mask kept their arrival back (those a
    // program before this one left on the line, reported as soon as the
    // listener starts) are told now: no new arrival may come for them.
    if (added & EEventRecv)
        LookAgain();
}

void CSerialEx::AfterWrite(bool drained) {
    if (drained) {
        // The bytes are gone already (a fast line or a pty): nothing to watch.
        Report(EEventSend, 0);
        return;
    }
    m_writes.fetch_add(1, std::memory_order_release);
    Wake();
}

WORD CSerialEx::Report(WORD events, WORD errors) {
    events = static_cast<WORD>(events & GetEventMask());
    if (events != 0)
        OnEvent(static_cast<EEvent>(events), static_cast<EError>(events & EEventError ? errors : 0));
    return events;
}

namespace {

// Milliseconds that `bytes` take on the line at its output speed (ten bits a
// character), at least 1 and at most 20, so that a wrong speed only costs a
// few more looks at the queue.
int LineTimeMs(int fd, int bytes) {
    static const struct {
        speed_t code;
        long bps;
    } kSpeeds[] = {{B1200, 1200},   {B2400, 2400},   {B4800, 4800},     {B9600, 9600},    {B19200, 19200},
                   {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400}};
    long bps = 115200;
    termios tio{};
    if (::tcgetattr(fd, &tio) == 0) {
        const speed_t code = ::cfgetospeed(&tio);
        for (const auto& s : kSpeeds)
            if (s.code == code)
                bps = s.bps;
    }
    const long ms = (static_cast<long>(bytes) * 10 * 1000 + bps - 1) / bps;
    return static_cast<int>(std::clamp<long>(ms, 1, 20));
}

}  // namespace

void CSerialEx::Listen(unsigned readsSeen, unsigned writesDone) {
    using Clock = std::chrono::steady_clock;
    SetThreadName("serial");
    const int fd = Fd();
    const int wakeFd = m_wake[0];
    // The port is watched edge-triggered: the listener wakes once per
    // arrival of bytes, not again for bytes that wait for their reader.
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    if (ep < 0)
        return;
    epoll_event wakeEv{};
    wakeEv.events = EPOLLIN;
    wakeEv.data.fd = wakeFd;
    epoll_event portEv{};
    portEv.events = EPOLLIN | EPOLLET;
    portEv.data.fd = fd;
    if (::epoll_ctl(ep, EPOLL_CTL_ADD, wakeFd, &wakeEv) != 0 || ::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &portEv) != 0) {
        ::close(ep);
        return;
    }
    serial_icounter_struct counts{};
    const bool haveCounts = ::ioctl(fd, TIOCGICOUNT, &counts) == 0;
    bool rxPosted = false;  // an EEventRecv waits for the reader
    bool txWaiting = false;
    int txWaitMs = 1;
    Clock::time_point txDeadline{};
    bool dead = false;

    while (!m_stop.load()) {
        const unsigned writes = m_writes.load(std::memory_order_acquire);
        // While bytes wait in the output queue the listener looks again when
        // they should have gone out at the line's speed, not on every ms.
        int timeoutMs = txWaiting ? txWaitMs : -1;
        if (writes != writesDone && !txWaiting) {
            txWaiting = true;
            txDeadline = Clock::now() + std::chrono::milliseconds(100);
            timeoutMs = 0;  // a queue already empty is reported at once
        }
        epoll_event ready[2];
        const int rc = ::epoll_wait(ep, ready, 2, timeoutMs);
        if (rc < 0 && errno != EINTR)
            break;
        bool woken = false;
        uint32_t portEvents = 0;
        for (int i = 0; i < rc; ++i) {
            if (ready[i].data.fd == wakeFd)
                woken = true;
            else
                portEvents |= ready[i].events;
        }
        if (woken) {
            char drain[64];
            while (::read(wakeFd, drain, sizeof drain) > 0) {
            }
        }
        if (m_stop.load())
            break;
        const unsigned reads = m_reads.load(std::memory_order_acquire);
        if (rxPosted && reads != readsSeen)
            rxPosted = false;  // the reader has been: report the next bytes
        readsSeen = reads;

        WORD events = 0;
        WORD errors = 0;
        int avail = -1;  // unknown
        // Bytes that arrived on a live line need no count: the arrival says
        // enough. A hang-up or error, or a wake-up by the reader, asks the
        // queue what is left.
        const bool plainArrival = (portEvents & EPOLLIN) && !(portEvents & (EPOLLHUP | EPOLLERR));
        if (!dead && !plainArrival && (portEvents != 0 || (woken && !rxPosted))) {
            avail = 0;
            ::ioctl(fd, FIONREAD, &avail);
        }
        if (!dead && (portEvents & (EPOLLHUP | EPOLLERR)) && avail <= 0) {
            // The device failed or the peer went away: report it once.
            dead = true;
            ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
            events |= EEventError;
            errors |= EErrorIOE;
        } else if (!dead && !rxPosted && ((portEvents & EPOLLIN) || avail > 0)) {
            // New bytes, or bytes a filled read left behind.
            events |= EEventRecv;
            rxPosted = true;
        }
        if (!dead && portEvents != 0) {
            serial_icounter_struct now{};
            if (haveCounts && ::ioctl(fd, TIOCGICOUNT, &now) == 0) {
                if (now.frame != counts.frame)
                    errors |= EErrorFrame;
                if (now.overrun != counts.overrun)
                    errors |= EErrorOverrun;
                if (now.parity != counts.parity)
                    errors |= EErrorParity;
                if (now.brk != counts.brk)
                    errors |= EErrorBreak;
                if (now.buf_overrun != counts.buf_overrun)
                    errors |= EErrorRxOver;
                counts = now;
                if (errors != 0)
                    events |= EEventError;
            }
        }
        if (txWaiting) {
            int queued = 0;
            if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0 || Clock::now() >= txDeadline) {
                txWaiting = false;
                writesDone = m_writes.load(std::memory_order_acquire);
                events |= EEventSend;
            } else {
                txWaitMs = LineTimeMs(fd, queued);
            }
        }
        // An arrival the mask kept back waits for the reader no more: the
        // listener looks at the queue again when the mask changes.
        if (events != 0 && !(Report(events, errors) & EEventRecv) && (events & EEventRecv))
            rxPosted = false;
    }
    ::close(ep);
}
