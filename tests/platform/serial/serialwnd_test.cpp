/*
 * Checks that CSerialWnd turns line events into messages in a thread's queue, with the event in
 * the low word of wParam, the error in the high word and the caller's value in lParam. The far end
 * is the master of a pty, or in one case an in-process line, and the port finds either through
 * OSTREL_COM8. WaitForComMsg empties the queue of the calling thread, so it has to run on the
 * thread the port posts to.
 */
#include "platform/serial/serialwnd.h"

#include "platform/serial/inprocessline.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Has to be declared before the port: the variable is then set when COM8 is opened, and the pty
// outlives the port, since locals are destroyed in reverse order.
class PtyEnv {
public:
    PtyEnv() {
        char name[128] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0)
            ::setenv("OSTREL_COM8", name, 1);
    }
    ~PtyEnv() {
        ::close(master);
        ::close(slave);
        ::unsetenv("OSTREL_COM8");
    }
    int master = -1;
    int slave = -1;
};

// Drops other messages on the way and stops at the first match, so later ones stay queued for the
// next call. After a timeout msg may hold an unrelated message.
bool WaitForComMsg(MSG& msg, std::chrono::milliseconds timeout = 2s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        WaitMessageTimeout(10);
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == CSerialWnd::DefaultComMsg())
                return true;
    }
    return false;
}

TEST(SerialWnd, PostsTheRegisteredMessageToTheOpeningThread) {
    PtyEnv pty;
    CSerialWnd port;
    ASSERT_EQ(port.Open(L"COM8:", nullptr, 0, 42), SERIAL_OK);
    ASSERT_EQ(port.Setup(), SERIAL_OK);
    ASSERT_EQ(port.SetMask(0x85), SERIAL_OK);
    EXPECT_EQ(CSerialWnd::DefaultComMsg(), RegisterWindowMessage(L"CSerialWnd_DefaultComMsg"));
    // Registered window messages start at 0xC000, and the same string gives the same number
    // wherever it is registered.
    EXPECT_GE(CSerialWnd::DefaultComMsg(), 0xC000u);

    ASSERT_EQ(::write(pty.master, "\x16", 1), 1);
    MSG msg{};
    ASSERT_TRUE(WaitForComMsg(msg));
    EXPECT_EQ(LOWORD(msg.wParam), CSerial::EEventRecv);
    EXPECT_EQ(HIWORD(msg.wParam), 0);
    EXPECT_EQ(msg.lParam, 42);
}

TEST(SerialWnd, OpenForAnotherThreadKeepsItsQueue) {
    PtyEnv pty;
    // Gives this thread a queue before the port can post to it.
    EnsureMessageQueue();
    const DWORD me = GetCurrentThreadId();
    CSerialWnd port;
    LONG rc = -1;
    // The join makes rc ready to read and ends the opening thread, so the message below can only
    // arrive by way of the thread id passed in.
    std::thread([&] { rc = port.OpenForThread(L"COM8:", me); }).join();
    ASSERT_EQ(rc, SERIAL_OK);
    ASSERT_EQ(port.SetMask(CSerial::EEventSend), SERIAL_OK);
    ASSERT_EQ(port.Write("x", 1), SERIAL_OK);
    MSG msg{};
    ASSERT_TRUE(WaitForComMsg(msg));
    EXPECT_EQ(LOWORD(msg.wParam), CSerial::EEventSend);
}

// Bytes that wait on the line when the port opens (the replies a program
// before this one left unread) come before the mask is set: their arrival
// is told once the mask asks for it, or nothing would ever read them, nor
// what comes after them.
TEST(SerialWnd, BytesWaitingAtTheOpenAreToldWhenTheMaskAsksForThem) {
    static const struct {
        const char* line;
        bool inProcess;
    } kLines[] = {{"an in-process line", true}, {"a pty", false}};
    for (const auto& c : kLines) {
        SCOPED_TRACE(c.line);
        PtyEnv pty;
        const auto line = std::make_shared<CInProcessLine>();
        const std::string device = "inprocess:serialwnd-waiting";
        if (c.inProcess) {
            // Overrides the pty's path for this round; the line is registered and filled before
            // Open looks for it.
            RegisterInProcessLine(device, line);
            ::setenv("OSTREL_COM8", device.c_str(), 1);
            line->SendToPort(reinterpret_cast<const uint8_t*>("\x16"), 1);
        } else {
            // Raw from the start, as the simulated bus keeps its line.
            termios tio{};
            // In line mode a lone 0x16 without a newline would not become readable, so the slave
            // is made raw before the write.
            ASSERT_EQ(::tcgetattr(pty.slave, &tio), 0);
            ::cfmakeraw(&tio);
            ASSERT_EQ(::tcsetattr(pty.slave, TCSANOW, &tio), 0);
            ASSERT_EQ(::write(pty.master, "\x16", 1), 1);
        }
        CSerialWnd port;
        ASSERT_EQ(port.Open(L"COM8:", nullptr), SERIAL_OK);
        // The listener has looked at the line before the port is set up.
        std::this_thread::sleep_for(50ms);
        // Setup must not discard input: the Read below still expects the 0x16 sent before Open.
        ASSERT_EQ(port.Setup(), SERIAL_OK);
        ASSERT_EQ(port.SetMask(CSerial::EEventRecv), SERIAL_OK);
        MSG msg{};
        ASSERT_TRUE(WaitForComMsg(msg));
        EXPECT_EQ(LOWORD(msg.wParam), CSerial::EEventRecv);
        char got = 0;
        DWORD n = 0;
        ASSERT_EQ(port.Read(&got, 1, &n), SERIAL_OK);
        EXPECT_EQ(n, 1u);
        EXPECT_EQ(got, '\x16');
        // The next arrival is told as ever.
        if (c.inProcess)
            line->SendToPort(reinterpret_cast<const uint8_t*>("\x17"), 1);
        else
            ASSERT_EQ(::write(pty.master, "\x17", 1), 1);
        ASSERT_TRUE(WaitForComMsg(msg));
        EXPECT_EQ(LOWORD(msg.wParam), CSerial::EEventRecv);
        // Closed before the name is unregistered, so the line does not lose its name under an open
        // port.
        port.Close();
        UnregisterInProcessLine(device);
    }
}

// Ownership goes by device and not by object: a second object is refused until the first closes,
// and can then open the port despite its earlier failure.
TEST(SerialWnd, OnePortOneOwner) {
    PtyEnv pty;
    CSerialWnd first, second;
    ASSERT_EQ(first.Open(L"COM8:", nullptr), SERIAL_OK);
    EXPECT_EQ(second.Open(L"COM8:", nullptr), SERIAL_ERR_ACCESS_DENIED);
    first.Close();
    EXPECT_EQ(second.Open(L"COM8:", nullptr), SERIAL_OK);
}

}  // namespace
