/*
 * Drives a CSerial port over a pseudo-terminal: a test plays the far end on the master, while the
 * port reaches the slave through an OSTREL_COMn variable that replaces the device of that COM
 * name. PtyPair has to exist before Open, since its constructor sets the variable. The listener
 * tests use RecordingPort, whose OnEvent override collects events under a mutex while WaitFor lets
 * the test thread sleep until enough have come. The other tests check name mapping, error codes,
 * line settings and reads without a listener.
 */
#include "platform/serial/serial.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A pty pair: the test holds the master, the port opens the slave as COM7.
class PtyPair {
public:
    PtyPair() {
        char name[128] = {};
        // Without a pty the path stays empty, which the raw line test checks before it opens
        // anything.
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            path = name;
        ::setenv("OSTREL_COM7", path.c_str(), 1);
    }
    // A test may have closed either descriptor already, hence the checks against zero. The
    // variable goes too, so that a later test does not find the path of a pty that is gone.
    ~PtyPair() {
        CloseMaster();
        if (slave >= 0)
            ::close(slave);
        ::unsetenv("OSTREL_COM7");
    }
    // Makes the far end vanish in the middle of a test. Setting -1 lets the destructor call this
    // again without closing a number that the system may have given to another file since.
    void CloseMaster() {
        if (master >= 0)
            ::close(master);
        master = -1;
    }
    // The test's own slave descriptor goes too, so the port alone holds it.
    void DropSlave() {
        if (slave >= 0)
            ::close(slave);
        slave = -1;
    }
    // Collects until n bytes have come or two seconds are over, so missing bytes show as a short
    // result rather than a hang. The result can be longer than n, because a read takes up to 64
    // bytes however few are still wanted.
    std::vector<uint8_t> ReadMaster(std::size_t n) {
        std::vector<uint8_t> out;
        const auto end = std::chrono::steady_clock::now() + 2s;
        while (out.size() < n && std::chrono::steady_clock::now() < end) {
            uint8_t b[64];
            pollfd p{master, POLLIN, 0};
            // The 50 ms limit brings a silent line back to the deadline check.
            if (::poll(&p, 1, 50) > 0) {
                const ssize_t r = ::read(master, b, sizeof b);
                if (r > 0)
                    out.insert(out.end(), b, b + r);
            }
        }
        return out;
    }

    int master = -1;
    int slave = -1;
    std::string path;
};

struct Event {
    WORD events;
    WORD errors;
};

class RecordingPort : public CSerialEx {
public:
    // The listener has to stop here and not in the base destructor: it calls the OnEvent override,
    // which uses the mutex, the condition variable and the vector, and these are gone by the time
    // the base destructor runs.
    ~RecordingPort() override { StopListener(); }
    // Returns a copy of all events held once there are n of them or the time is up, so callers
    // check the size. Asking for one more than expected proves silence: WaitFor(2, 100ms) with
    // size 1 means that 100 ms passed without a second event. WaitFor(0, 0ms) is a plain snapshot.
    std::vector<Event> WaitFor(std::size_t n, std::chrono::milliseconds timeout = 2s) {
        std::unique_lock lock(m_mutex);
        m_cv.wait_for(lock, timeout, [&] { return m_events.size() >= n; });
        return m_events;
    }
    void ClearEvents() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }

protected:
    // Stores the event under the lock that WaitFor holds while it tests the count, so a wakeup
    // cannot fall between that test and the sleep.
    void OnEvent(EEvent event, EError error) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back({static_cast<WORD>(event), static_cast<WORD>(error)});
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Event> m_events;
};

// Opens COM7 (the pty), sets it up and starts listening with the mask.
::testing::AssertionResult StartPort(RecordingPort& port, DWORD mask) {
    // The chain stops at the first step that fails, so GetLastError is asked right after that
    // step. The port has to be open first: Setup on a closed one gives SERIAL_ERR_INVALID_HANDLE.
    if (port.Open(L"COM7:") != SERIAL_OK || port.Setup() != SERIAL_OK || port.SetMask(mask) != SERIAL_OK ||
        port.StartListener() != SERIAL_OK)
        return ::testing::AssertionFailure() << "port setup failed: " << port.GetLastError();
    return ::testing::AssertionSuccess();
}

// COMn maps to /dev/ttyS(n-1), so COM12: gives /dev/ttyS11. Case does not matter and the colon may
// be left out, but the whole name has to fit: number 0, four digits, a second colon or a leading
// space gives an empty string. OSTREL_COM2 is cleared first because it would replace the mapped
// device, as the last check shows.
TEST(SerialPortName, MapsComNamesOnly) {
    ::unsetenv("OSTREL_COM2");
    struct Case {
        const wchar_t* name;
        const char* device;
    } cases[] = {
        {L"COM1:", "/dev/ttyS0"},
        {L"COM2:", "/dev/ttyS1"},
        {L"com3", "/dev/ttyS2"},
        {L"COM12:", "/dev/ttyS11"},
        {L"COM0:", ""},
        {L"COM", ""},
        {L"COM:", ""},
        {L"COM2x", ""},
        {L"COM2::", ""},
        {L"COM1234:", ""},
        {L"/dev/ttyS0", ""},
        {L"..\\COM1:", ""},
        {L" COM1:", ""},
        {L"", ""},
    };
    // A failure names its case by the number of the first character, 67 for "C" and 0 for the
    // empty name.
    for (const auto& c : cases)
        EXPECT_EQ(CSerial::DeviceForPort(c.name), c.device) << static_cast<int>(c.name[0]);
    EXPECT_EQ(CSerial::DeviceForPort(nullptr), "");
    ::setenv("OSTREL_COM2", "/tmp/some-pty", 1);
    EXPECT_EQ(CSerial::DeviceForPort(L"COM2:"), "/tmp/some-pty");
    ::unsetenv("OSTREL_COM2");
}

TEST(SerialPort, OpenFailures) {
    CSerial port;
    ::setenv("OSTREL_COM9", "/nonexistent/tty", 1);
    EXPECT_EQ(port.Open(L"COM9:"), SERIAL_ERR_FILE_NOT_FOUND);
    // A writable array, because mkstemp puts the real name in place of the X characters.
    char file[] = "/tmp/ostrel-serial-XXXXXX";
    const int fd = ::mkstemp(file);
    ASSERT_GE(fd, 0);
    ::setenv("OSTREL_COM9", file, 1);
    EXPECT_EQ(port.Open(L"COM9:"), SERIAL_ERR_FILE_NOT_FOUND);  // not a terminal
    ::close(fd);
    ::unlink(file);
    ::unsetenv("OSTREL_COM9");
    EXPECT_EQ(port.Open(L"LPT1:"), SERIAL_ERR_FILE_NOT_FOUND);
    EXPECT_FALSE(port.IsOpen());
    // Starts at 1 so that the zero below can only come from the failed Read.
    DWORD n = 1;
    uint8_t b[4];
    EXPECT_EQ(port.Read(b, 4, &n), SERIAL_ERR_INVALID_HANDLE);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(port.Write(b, 4), SERIAL_ERR_INVALID_HANDLE);
    EXPECT_EQ(port.Setup(), SERIAL_ERR_INVALID_HANDLE);
}

TEST(SerialPort, RawLineAt115200WithoutHandshake) {
    PtyPair pty;
    ASSERT_FALSE(pty.path.empty());
    CSerial port;
    ASSERT_EQ(port.Open(L"COM7:"), SERIAL_OK);
    EXPECT_EQ(port.Open(L"COM7:"), SERIAL_ERR_ALREADY_OPEN);
    ASSERT_EQ(port.Setup(CSerial::EBaud115200, CSerial::EData8, CSerial::EParNone, CSerial::EStop1), SERIAL_OK);
    ASSERT_EQ(port.SetupHandshaking(CSerial::EHandshakeOff), SERIAL_OK);
    ASSERT_EQ(port.SetupReadTimeouts(CSerial::EReadTimeoutNonblocking), SERIAL_OK);

    // The settings belong to the terminal and not to a descriptor, so the test's own slave
    // descriptor shows what the port has set.
    termios tio{};
    ASSERT_EQ(::tcgetattr(pty.slave, &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), B115200);
    EXPECT_EQ(::cfgetispeed(&tio), B115200);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // ICRNL would turn 0x0D into 0x0A, and IXON would swallow 0x11 and 0x13; either would break
    // the comparison of all 256 byte values below.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    // With VMIN and VTIME both zero a read returns at once with whatever is there, even nothing.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);

    // Every byte value passes unchanged both ways.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i)
        all[static_cast<std::size_t>(i)] = static_cast<uint8_t>(i);
    DWORD written = 0;
    ASSERT_EQ(port.Write(all.data(), 256, &written), SERIAL_OK);
    EXPECT_EQ(written, 256u);
    EXPECT_EQ(pty.ReadMaster(256), all);
    ASSERT_EQ(::write(pty.master, all.data(), 256), 256);
    std::vector<uint8_t> got;
    // One read gives at most kMaxRead bytes and may give fewer, so the pieces are joined until all
    // 256 are there or the time is up.
    const auto end = std::chrono::steady_clock::now() + 2s;
    while (got.size() < 256 && std::chrono::steady_clock::now() < end) {
        uint8_t b[CSerial::kMaxRead];
        DWORD n = 0;
        ASSERT_EQ(port.Read(b, CSerial::kMaxRead, &n), SERIAL_OK);
        EXPECT_LE(n, CSerial::kMaxRead);
        got.insert(got.end(), b, b + n);
    }
    EXPECT_EQ(got, all);
}

TEST(SerialPort, ReadDoesNotBlock) {
    PtyPair pty;
    CSerial port;
    ASSERT_EQ(port.Open(L"COM7"), SERIAL_OK);
    ASSERT_EQ(port.Setup(), SERIAL_OK);
    uint8_t b[10];
    // Neither 0 nor a possible count for a 10 byte buffer, so the zero below must have been
    // written by Read.
    DWORD n = 99;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(b, sizeof b, &n), SERIAL_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST(SerialListener, ReceiveEventOncePerArrivalUntilRead) {
    PtyPair pty;
    RecordingPort port;
    ASSERT_TRUE(StartPort(port, CSerial::EEventRecv | CSerial::EEventSend | CSerial::EEventError));

    ASSERT_EQ(::write(pty.master, "0123456789", 10), 10);
    auto ev = port.WaitFor(1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].events, CSerial::EEventRecv);
    EXPECT_EQ(ev[0].errors, 0);
    // More bytes while nobody has read: no second event.
    ASSERT_EQ(::write(pty.master, "ab", 2), 2);
    EXPECT_EQ(port.WaitFor(2, 100ms).size(), 1u);
    // A read that leaves bytes behind brings the next event.
    uint8_t b[4];
    // Of the 12 bytes written so far this read takes 4. The 8 left over bring the second event
    // although nothing new arrives.
    DWORD n = 0;
    ASSERT_EQ(port.Read(b, 4, &n), SERIAL_OK);
    EXPECT_EQ(n, 4u);
    ev = port.WaitFor(2);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].events, CSerial::EEventRecv);
}

TEST(SerialListener, EveryArrivalIsReportedUntilItIsRead) {
    PtyPair pty;
    RecordingPort port;
    ASSERT_TRUE(StartPort(port, CSerial::EEventRecv | CSerial::EEventSend | CSerial::EEventError));
    // Arrivals of one byte, of a few, of exactly one read's worth and of more
    // than one read takes, each after the reader has taken every byte: each
    // brings an event, and bytes a read leaves behind bring another, so the
    // reader that reads only on events gets every byte.
    const std::size_t sizes[] = {1, 7, CSerial::kMaxRead, CSerial::kMaxRead + 3, 2 * CSerial::kMaxRead + 1, 2};
    // Runs on from one arrival to the next, so a byte left over from an earlier one would not
    // match the start of the next.
    uint8_t next = 0;
    std::size_t answered = 0;  // events the reader has read on
    for (const std::size_t size : sizes) {
        std::vector<uint8_t> sent(size);
        for (auto& b : sent)
            b = next++;
        std::vector<uint8_t> got;
        // Like the panel: read on every event until a read comes back short.
        // An arrival seen while a read was under way may bring an event for
        // bytes that read took; the panel reads on it too and finds nothing.
        auto readOnEvent = [&] {
            for (;;) {
                uint8_t b[CSerial::kMaxRead];
                DWORD n = 0;
                ASSERT_EQ(port.Read(b, CSerial::kMaxRead, &n), SERIAL_OK);
                got.insert(got.end(), b, b + n);
                // When exactly kMaxRead bytes wait, the first read comes back full and only the
                // second, with zero bytes, ends the loop.
                if (n < CSerial::kMaxRead)
                    break;
            }
        };
        // An event that came late, after its bytes were read, is counted here; otherwise it would
        // pass for the event of the arrival written next.
        std::size_t seen = port.WaitFor(0, 0ms).size();
        if (seen > answered)
            readOnEvent();
        ASSERT_TRUE(got.empty());
        ASSERT_EQ(::write(pty.master, sent.data(), size), static_cast<ssize_t>(size));
        while (got.size() < size) {
            const auto ev = port.WaitFor(seen + 1);
            ASSERT_GT(ev.size(), seen) << "no event with " << got.size() << " of " << size << " bytes read";
            EXPECT_EQ(ev.back().events, CSerial::EEventRecv);
            seen = ev.size();
            readOnEvent();
        }
        answered = seen;
        EXPECT_EQ(got, sent) << size;
    }
    // Everything read: once settled, no further event (no storm).
    const std::size_t all = port.WaitFor(SIZE_MAX, 100ms).size();
    // The count above asks for SIZE_MAX events and so uses its full 100 ms; a second window must
    // add none.
    EXPECT_EQ(port.WaitFor(all + 1, 100ms).size(), all);
}

TEST(SerialListener, TransmitEmptyAfterEveryWrite) {
    PtyPair pty;
    RecordingPort port;
    ASSERT_TRUE(StartPort(port, 0x85));
    ASSERT_EQ(port.Write("frame one", 9), SERIAL_OK);
    EXPECT_EQ(pty.ReadMaster(9).size(), 9u);
    auto ev = port.WaitFor(1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].events, CSerial::EEventSend);
    ASSERT_EQ(port.Write("two", 3), SERIAL_OK);
    EXPECT_EQ(pty.ReadMaster(3).size(), 3u);
    ev = port.WaitFor(2);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].events, CSerial::EEventSend);
}

// The same write brings a send event when the mask asks for it. Here the mask holds only
// EEventRecv, so the list has to stay empty.
TEST(SerialListener, MaskFiltersEvents) {
    PtyPair pty;
    RecordingPort port;
    ASSERT_TRUE(StartPort(port, CSerial::EEventRecv));
    ASSERT_EQ(port.Write("x", 1), SERIAL_OK);
    pty.ReadMaster(1);
    EXPECT_TRUE(port.WaitFor(1, 150ms).empty());
}

TEST(SerialListener, VanishedPeerIsReportedOnceAndReadsFail) {
    PtyPair pty;
    RecordingPort port;
    ASSERT_TRUE(StartPort(port, 0x85));
    pty.DropSlave();
    // The port now sees a hangup, which the listener reports as EEventError with EErrorIOE.
    pty.CloseMaster();
    auto ev = port.WaitFor(1);
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].events, CSerial::EEventError);
    EXPECT_EQ(ev[0].errors, CSerial::EErrorIOE);
    uint8_t b[8];
    DWORD n = 0;
    EXPECT_EQ(port.Read(b, sizeof b, &n), SERIAL_ERR_READ_FAULT);
    EXPECT_EQ(port.Write("x", 1), SERIAL_ERR_WRITE_FAULT);
    EXPECT_EQ(port.WaitFor(2, 100ms).size(), 1u);  // once, no storm
    // The lost line has not closed the port: Read gave a fault and not an invalid handle, and
    // Close still succeeds.
    EXPECT_EQ(port.Close(), SERIAL_OK);
    EXPECT_FALSE(port.IsOpen());
}

}  // namespace
