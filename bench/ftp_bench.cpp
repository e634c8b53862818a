// FTP speed on loopback, DalFtpSvr's engine and vsftpd side by side in one run,
// with the same minimal client:
// - 200 uploads of 1 KB in one session, and in 200 sessions, one upload each
//   after its login, beside vsftpd (no goal: each upload waits the upload
//   guard's uploadGraceMs after its data, which tells a killed client from one
//   that waits for its reply, so that a partial file never takes a file's
//   name; the former goal of 1.2 x vsftpd's time was given up for it);
// - 20 logins one after the other from a ninth address while 64 silent
//   connections from eight addresses hold every place and reconnect as soon
//   as one is closed (goal: each served within 5 s), beside vsftpd;
// - RETR and STOR of a file of OSTREL_FTP_BENCH_MB MiB (200 by default), with
//   the engine's pause after each chunk and without; with the pause the rows
//   carry "pause_rate_ratio", the rate reached over the rate that the pauses
//   allow (1 ms per 32 KB sent, 1 ms per 2 KB received, on a schedule that
//   catches up when a sleep overshoots; goal: at least 0.95);
// - LIST of a folder of 5,000 files (goal: at most 1.0 x vsftpd's time);
// - logins beside floods of wrong logins and of silent connections, each
//   server on one processor (see "floods beside logins" below).
// The vsftpd rows carry "dal_time_ratio": DalFtpSvr's time over vsftpd's (for
// RETR and STOR, DalFtpSvr's without the pause). They
// are left out (with a note) when /usr/sbin/vsftpd is not installed or the
// bench does not run as root, and so are the goals that compare with it.
// At the end every figure is printed beside its goal (or why it has none);
// the exit status is 1 when a goal is missed.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <malloc.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/goals.h"
#include "core/password.h"
#include "ftpserver/ftpengine.h"
#include "platform/paths.h"
#include "tests/support/ftp_flood.h"

namespace {

namespace fs = std::filesystem;

size_t FileBytes() {
    const char* mb = std::getenv("OSTREL_FTP_BENCH_MB");
    long v = mb ? std::strtol(mb, nullptr, 10) : 200;
    return static_cast<size_t>(v > 0 ? v : 200) << 20;
}
constexpr int kListFiles = 5000;
constexpr int kSmallUploads = 200;
constexpr size_t kSmallBytes = 1024;

// A minimal active-mode client, the same for every server.
class BenchClient {
public:
    // `source`: the loopback address to connect from (host order), 0 for any.
    explicit BenchClient(uint16_t port, uint32_t source = 0, int timeoutMs = 300000) : timeoutMs_(timeoutMs) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (source != 0) {
            sockaddr_in s{};
            s.sin_family = AF_INET;
            s.sin_addr.s_addr = htonl(source);
            bind(fd_, reinterpret_cast<sockaddr*>(&s), sizeof s);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && Reply()[0] == '2';
    }
    ~BenchClient() {
        if (ok_)
            Cmd("QUIT");
        close(fd_);
    }
    bool Login(const std::string& user, const std::string& pass) {
        std::string r = Cmd("USER " + user);
        if (r[0] == '3')
            r = Cmd("PASS " + pass);
        return ok_ = ok_ && r[0] == '2' && Cmd("TYPE I")[0] == '2';
    }
    // Downloads a file or a listing; the byte count, or -1.
    long long Fetch(const std::string& command) {
        int listener = Port();
        if (listener < 0 || Cmd(command)[0] != '1') {
            close(listener);
            return -1;
        }
        int data = AcceptData(listener);
        long long total = 0;
        static char buf[1 << 16];
        for (ssize_t n; data >= 0 && (n = recv(data, buf, sizeof buf, 0)) > 0;)
            total += n;
        if (data >= 0)
            close(data);
        return Reply()[0] == '2' ? total : -1;
    }
    bool Store(const std::string& name, const std::string& content) {
        int listener = Port();
        if (listener < 0 || Cmd("STOR " + name)[0] != '1') {
            close(listener);
            return false;
        }
        int data = AcceptData(listener);
        size_t off = 0;
        while (data >= 0 && off < content.size()) {
            ssize_t n = send(data, content.data() + off, content.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            off += static_cast<size_t>(n);
        }
        if (data >= 0)
            close(data);
        return Reply()[0] == '2' && off == content.size();
    }
    bool Ok() const { return ok_; }
    std::string Cmd(const std::string& line) {
        std::string l = line + "\r\n";
        if (send(fd_, l.data(), l.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(l.size()))
            return "5";
        return Reply();
    }

private:
    std::string Line() {
        for (;;) {
            size_t eol = buf_.find("\r\n");
            if (eol != std::string::npos) {
                std::string line = buf_.substr(0, eol);
                buf_.erase(0, eol + 2);
                return line;
            }
            char tmp[4096];
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, timeoutMs_) <= 0)
                return "5 timeout";
            ssize_t n = recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0)
                return "5 closed";
            buf_.append(tmp, static_cast<size_t>(n));
        }
    }
    std::string Reply() {  // the last line of a reply, multi-line replies included
        std::string line = Line();
        if (line.size() > 3 && line[3] == '-') {
            std::string end = line.substr(0, 3) + " ";
            while (line.compare(0, 4, end) != 0 && line[0] != '5')
                line = Line();
        }
        return line.empty() ? "5" : line;
    }
    int Port() {
        int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 1) != 0 ||
            getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            close(l);
            return -1;
        }
        unsigned p = ntohs(a.sin_port);
        char cmd[64];
        std::snprintf(cmd, sizeof cmd, "PORT 127,0,0,1,%u,%u", p / 256, p % 256);
        if (Cmd(cmd)[0] != '2') {
            close(l);
            return -1;
        }
        return l;
    }
    static int AcceptData(int listener) {
        pollfd p{listener, POLLIN, 0};
        int c = poll(&p, 1, 30000) > 0 ? accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        close(listener);
        return c;
    }

    const int timeoutMs_;
    int fd_;
    bool ok_ = false;
    std::string buf_;
};

// The shared files: <dir>/big.bin, <dir>/list/ with 5,000 small files.
struct Fixture {
    fs::path root;
    std::string content;
    Fixture() {
        root = fs::temp_directory_path() / ("ftpbench." + std::to_string(getpid()));
        fs::create_directories(root / "dal" / "StorageCard" / "list");
        fs::create_directories(root / "dal" / "StorageCard" / "small");
        fs::create_directories(root / "dal" / "Flash" / "Config");
        content.resize(FileBytes());
        std::mt19937_64 rng(42);
        for (size_t i = 0; i + 8 <= content.size(); i += 8) {
            uint64_t v = rng();
            std::memcpy(&content[i], &v, 8);
        }
        std::ofstream(root / "dal" / "StorageCard" / "big.bin", std::ios::binary) << content;
        for (int i = 0; i < kListFiles; ++i)
            std::ofstream(root / "dal" / "StorageCard" / "list" / ("file" + std::to_string(i) + ".csv")) << i;
        std::ofstream(root / "dal" / "Flash" / "Config" / "main.cfg")
            << "RemoteUsername=bench\nRemotePassword=" << HashPassword("bench") << "\n";
        std::ofstream(root / "dal" / "Flash" / "Config" / "service.cfg")
            << "FtpServiceUser=Maker\nFtpServicePassword=" << HashPassword("Abcdefgh@1234")
            << "\nFtpCardPassword=" << HashPassword("4321") << "\n";
        SetPanelRoot((root / "dal").string());
    }
    ~Fixture() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Fixture& Files() {
    static Fixture f;
    return f;
}

// DalFtpSvr's engine in this process; transferPauseMs as the program has it, or 0.
struct DalServer {
    std::unique_ptr<ftp::FtpEngine> engine;
    explicit DalServer(int pauseMs) {
        ftp::FtpConfig cfg;
        cfg.bindAddress = "127.0.0.1";
        cfg.transferPauseMs = pauseMs;
        cfg.dataTimeoutSec = 300;
        engine = std::make_unique<ftp::FtpEngine>(cfg);
        if (!engine->Init() || !engine->Start(0))
            engine.reset();
    }
    uint16_t Port() const { return engine ? engine->ListeningPort() : 0; }
};

// Pins the calling process to one processor, as taskset -c does (-1: none).
void PinTo(int cpu) {
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

bool VsftpdAvailable() {
    return access("/usr/sbin/vsftpd", X_OK) == 0 && geteuid() == 0;
}

// vsftpd on 127.0.0.1 with anonymous access to a copy of the fixture.
struct VsftpdServer {
    pid_t pid = -1;
    uint16_t port = 0;
    // `cpu`: the processor it runs on (as taskset -c), -1 for any.
    explicit VsftpdServer(int cpu = -1) {
        if (!VsftpdAvailable())
            return;
        Fixture& f = Files();
        fs::path anon = f.root / "vs";
        fs::create_directories(anon / "up" / "small");
        std::error_code ec;
        if (!fs::exists(anon / "big.bin"))
            fs::create_hard_link(f.root / "dal" / "StorageCard" / "big.bin", anon / "big.bin", ec);
        if (!fs::exists(anon / "list"))
            fs::copy(f.root / "dal" / "StorageCard" / "list", anon / "list", ec);
        chmod(anon.c_str(), 0755);
        const passwd* ftpUser = getpwnam("ftp");  // the anonymous user writes here
        for (const fs::path& up : {anon / "up", anon / "up" / "small"})
            if (!ftpUser || chown(up.c_str(), ftpUser->pw_uid, ftpUser->pw_gid) != 0)
                chmod(up.c_str(), 0777);
        int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(probe, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        close(probe);
        fs::path conf = f.root / "vsftpd.conf";
        std::ofstream(conf) << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port
                            << "\nbackground=NO\nanonymous_enable=YES\nno_anon_password=YES\nanon_root="
                            << anon.string()
                            << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_umask=022\nlocal_enable=NO\n"
                               "connect_from_port_20=NO\nseccomp_sandbox=NO\nxferlog_enable=NO\n"
                               "secure_chroot_dir=/var/run/vsftpd/empty\nuse_localtime=NO\n";
        fs::create_directories("/var/run/vsftpd/empty", ec);
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);  // its processes, one or two a connection, are counted by group
            PinTo(cpu);
            execl("/usr/sbin/vsftpd", "vsftpd", conf.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 100; ++i) {  // up to 5 s for it to listen
            BenchClient probeClient(port);
            if (probeClient.Ok())
                return;
            usleep(50000);
        }
        Stop();
    }
    ~VsftpdServer() { Stop(); }
    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
        port = 0;
    }
};

std::map<std::string, double> g_dalSeconds;  // per operation, DalFtpSvr with its pause

std::string Fixed(double v, int digits = 2) {
    std::ostringstream out;
    out.precision(digits);
    out << std::fixed << v;
    return out.str();
}

// The silent load: 64 connections from 127.0.0.2 to 127.0.0.9 that never send
// a byte, each made again as soon as the server closes it, until it ends.
class SilentLoad {
public:
    static constexpr int kConnections = 64, kAddresses = 8;
    explicit SilentLoad(uint16_t port) : port_(port) {
        for (int i = 0; i < kConnections; ++i)
            fds_.push_back(Connect(i));
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                for (int i = 0; i < kConnections; ++i) {
                    char tmp[512];
                    ssize_t n = fds_[i] < 0 ? 0 : recv(fds_[i], tmp, sizeof tmp, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                        if (fds_[i] >= 0)
                            close(fds_[i]);
                        fds_[i] = Connect(i);
                        reconnects_.fetch_add(1);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~SilentLoad() {
        stop_.store(true);
        thread_.join();
        for (int fd : fds_)
            if (fd >= 0)
                close(fd);
    }
    long Reconnects() const { return reconnects_.load(); }

private:
    int Connect(int i) const {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_addr.s_addr = htonl(0x7F000002u + static_cast<uint32_t>(i % kAddresses));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0 ||
            connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    const uint16_t port_;
    std::vector<int> fds_;  // the load thread's once it runs
    std::atomic<bool> stop_{false};
    std::atomic<long> reconnects_{0};
    std::thread thread_;
};
constexpr int kSilentLogins = 20;
constexpr double kSilentLoginGoalSeconds = 5.0;
constexpr uint32_t kNinthAddress = 0x7F00000Au;  // 127.0.0.10

enum class Op { Uploads, UploadSessions, Retr, Stor, List, SilentLogins };
enum class Server { Dal, DalNoPause, Vsftpd };

void RunOp(benchmark::State& state, Op op, Server server) {
    Fixture& f = Files();
    std::unique_ptr<DalServer> dal;
    std::unique_ptr<VsftpdServer> vs;
    uint16_t port = 0;
    std::string user = "bench", pass = "bench", upload = "up.bin", small = "small/";
    if (server == Server::Vsftpd) {
        vs = std::make_unique<VsftpdServer>();
        port = vs->port;
        user = "anonymous";
        upload = "up/up.bin";
        small = "up/small/";
    } else {
        dal = std::make_unique<DalServer>(server == Server::Dal ? 1 : 0);
        port = dal->Port();
    }
    const char* names[] = {"uploads", "upload_sessions", "retr", "stor", "list", "silent_logins"};
    const std::string key = names[static_cast<int>(op)];
    const std::string who = server == Server::Vsftpd       ? "vsftpd"
                            : server == Server::DalNoPause ? "DalFtpSvr without the pause"
                                                           : "DalFtpSvr";
    auto fail = [&](const char* why) {
        state.SkipWithError(why);
        if (server == Server::Vsftpd)
            ShowWithoutGoal(key + ", vsftpd: " + why, "no comparison");
        else
            JudgeGoalInWords(key + ", " + who + ": " + why, "the row runs", false);
    };
    if (port == 0) {
        fail(server == Server::Vsftpd ? "vsftpd did not start" : "no server");
        return;
    }
    BenchClient client(port);
    if (!client.Login(user, pass)) {
        fail("login failed");
        return;
    }
    int served = 0;
    double longest = 0;
    long reconnects = 0;
    long long bytes = 0;
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = true;
        switch (op) {
        case Op::Uploads: {
            const std::string block(kSmallBytes, 'x');
            for (int i = 0; ok && i < kSmallUploads; ++i)
                ok = client.Store(small + "f" + std::to_string(i) + ".bin", block);
            bytes += static_cast<long long>(kSmallUploads * kSmallBytes);
            break;
        }
        case Op::UploadSessions: {
            const std::string block(kSmallBytes, 'x');
            for (int i = 0; ok && i < kSmallUploads; ++i) {
                BenchClient one(port);
                ok = one.Login(user, pass) && one.Store(small + "s" + std::to_string(i) + ".bin", block);
            }
            bytes += static_cast<long long>(kSmallUploads * kSmallBytes);
            break;
        }
        case Op::Retr: {
            long long n = client.Fetch("RETR big.bin");
            ok = n == static_cast<long long>(f.content.size());
            bytes += n;
            break;
        }
        case Op::Stor:
            ok = client.Store(upload, f.content);
            bytes += static_cast<long long>(f.content.size());
            break;
        case Op::List: {
            ok = client.Cmd("CWD list")[0] == '2';
            long long n = ok ? client.Fetch("LIST") : -1;
            ok = ok && n > 0 && client.Cmd("CWD ..")[0] == '2';
            bytes += n;
            break;
        }
        case Op::SilentLogins: {
            SilentLoad load(port);
            std::this_thread::sleep_for(std::chrono::milliseconds(500));  // every connection made and greeted
            for (int i = 0; i < kSilentLogins; ++i) {
                const auto l0 = std::chrono::steady_clock::now();
                BenchClient one(port, kNinthAddress);
                const bool in = one.Login(user, pass) && one.Cmd("PWD")[0] == '2';
                const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - l0).count();
                served += in && took <= kSilentLoginGoalSeconds;
                longest = std::max(longest, took);
            }
            reconnects = load.Reconnects();
            break;
        }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (!ok) {
            fail("transfer failed");
            return;
        }
    }
    state.SetBytesProcessed(bytes);
    double per = seconds / static_cast<double>(state.iterations());
    if (server != Server::Vsftpd)
        g_dalSeconds[key] = per;  // vsftpd's row compares with the last of them: RETR and STOR without the pause
    const std::string time = Fixed(per, 3) + " s";
    if (op == Op::SilentLogins) {
        state.counters["served"] = served;
        state.counters["longest_login_s"] = longest;
        state.counters["reconnects"] = static_cast<double>(reconnects);
        const std::string figure = "logins from a ninth address under 64 silent reconnecting connections, " + who +
                                   ": " + std::to_string(served) + " of " + std::to_string(kSilentLogins) +
                                   " served, the longest in " + Fixed(longest, 3) + " s (" +
                                   std::to_string(reconnects) + " reconnects of the load)";
        if (server == Server::Vsftpd)
            ShowWithoutGoal(figure, "for comparison");
        else
            JudgeGoalInWords(figure, "all served, each within " + Fixed(kSilentLoginGoalSeconds, 0) + " s",
                             served == kSilentLogins);
        return;
    }
    if (server == Server::Dal && (op == Op::Retr || op == Op::Stor) && per > 0) {
        const double chunk = op == Op::Retr ? 32768.0 : 2048.0;
        const double pausedSeconds = static_cast<double>(f.content.size()) / chunk * 1e-3;
        const double ratio = pausedSeconds / per;
        state.counters["pause_rate_ratio"] = ratio;
        JudgeGoalInWords(key + " of " + std::to_string(f.content.size() >> 20) + " MiB with the pause, DalFtpSvr: " +
                             time + ", " + Fixed(ratio) + " of the rate the pauses allow",
                         "at least 0.95", ratio >= 0.95);
        return;
    }
    if (server != Server::Vsftpd) {
        if (op == Op::Uploads || op == Op::UploadSessions) {
            const double guard = kSmallUploads * ftp::FtpConfig().uploadGraceMs / 1000.0;
            ShowWithoutGoal(key + ", " + who + ": " + time + ", of which up to " + Fixed(guard) +
                                " s the upload guard's waits",
                            VsftpdAvailable() ? "compared with vsftpd below" : "no comparison without vsftpd");
        } else {
            ShowWithoutGoal(key + ", " + who + ": " + time,
                            VsftpdAvailable() ? "compared with vsftpd below" : "no comparison without vsftpd");
        }
        return;
    }
    if (!g_dalSeconds.count(key) || per <= 0)
        return;
    const double ratio = g_dalSeconds[key] / per;
    state.counters["dal_time_ratio"] = ratio;
    const bool paced = op == Op::Retr || op == Op::Stor;
    const std::string figure = key + ", vsftpd: " + time + "; DalFtpSvr's time" +
                               (paced ? " without the pause " : " ") + Fixed(ratio) + " x vsftpd's";
    if (op == Op::List)
        JudgeGoalInWords(figure, "at most 1.00 x vsftpd's", ratio <= 1.0);
    else if (op == Op::Uploads)
        ShowWithoutGoal(figure, "the former 1.2 x was given up for the upload guard, which waits up to " +
                                    std::to_string(ftp::FtpConfig().uploadGraceMs) +
                                    " ms after each upload's data for the control connection to show a killed client, "
                                    "so that a partial file never takes a file's name");
    else if (op == Op::UploadSessions)
        ShowWithoutGoal(figure, "each of the 200 uploads has the upload guard's wait");
    else
        ShowWithoutGoal(figure, "DalFtpSvr paces its transfers to leave the processor to the panel (the rows with the "
                                "pause are judged)");
}

// 56 refused logins at once (eight sessions from each of seven addresses, half
// naming the service user, half a name no account has) and, while they are
// checked, a right login from an eighth address: the mean refusal time of
// each kind of name and the time of the right login, with the program's
// one-second refusal delay.
void BM_LoginsUnderRefusals(benchmark::State& state) {
    Files();
    DalServer dal(1);
    if (dal.Port() == 0) {
        state.SkipWithError("no server");
        return;
    }
    constexpr int kAddresses = 7, kPerAddress = 8;
    double serviceSeconds = 0, unknownSeconds = 0, rightSeconds = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<BenchClient>> clients;
        for (int a = 0; a < kAddresses; ++a)
            for (int i = 0; i < kPerAddress; ++i) {
                clients.push_back(std::make_unique<BenchClient>(dal.Port(), 0x7F000001u + static_cast<uint32_t>(a)));
                clients.back()->Cmd(i % 2 ? "USER Maker" : "USER nobody");
            }
        BenchClient right(dal.Port(), 0x7F000001u + kAddresses);
        right.Cmd("USER bench");
        std::vector<double> seconds(clients.size());
        std::vector<std::thread> threads;
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t i = 0; i < clients.size(); ++i)
            threads.emplace_back([&, i] {
                clients[i]->Cmd("PASS wrong");
                seconds[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the refusals are queued
        const auto r0 = std::chrono::steady_clock::now();
        if (right.Cmd("PASS bench")[0] != '2')
            state.SkipWithError("right login refused");
        rightSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
        for (auto& t : threads)
            t.join();
        for (size_t i = 0; i < seconds.size(); ++i)
            (i % 2 ? serviceSeconds : unknownSeconds) += seconds[i] / (clients.size() / 2.0);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["service_refusal_s"] = serviceSeconds / n;
    state.counters["unknown_refusal_s"] = unknownSeconds / n;
    state.counters["right_login_s"] = rightSeconds / n;
    ShowWithoutGoal("56 refused logins at once: mean refusal " + Fixed(serviceSeconds / n, 3) +
                        " s naming the service user, " + Fixed(unknownSeconds / n, 3) +
                        " s naming no account; a right login meanwhile " + Fixed(rightSeconds / n, 3) + " s",
                    "the refusal times are to show no account name, not a speed");
}
BENCHMARK(BM_LoginsUnderRefusals)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- floods beside logins, the server on one processor ----
// Each server runs in a process group of its own, pinned to one processor as
// taskset -c pins it (the panel has one), and the clients run on the others.
// While a flood runs, a client from 127.0.0.10, new to the server, logs in
// until it is first in, as a user tries again (shown: the attempts and the
// time they took; a client that has never logged in cannot be told from a
// flood's fresh addresses until they have refusals on record), then 40 logins
// one after the other, each served when its 230 and the answer to PWD come
// within 5 s. Goal for DalFtpSvr: the first login within 5 s of the first
// attempt, then at least 95 % served. Beside vsftpd (anonymous only: its
// wrong logins are refused at once). The floods: wrong logins from one
// address, about 300 a second; wrong logins from 1,024 addresses, about 400 a second; one silent
// connection from each of 256 addresses, made again as soon as it is closed.
// With each row the server's threads (vsftpd: its processes) and memory at
// their peak, sampled every 10 ms.
constexpr int kFloodLogins = 40;
constexpr double kFloodLoginSeconds = 5.0;
constexpr double kFloodServedShare = 0.95;
constexpr int kFirstAttempts = 1000;  // a bound on the new client's attempts; the goal is time

// The processor the servers run on: the last one this process may use (the
// clients keep the others).
int ServerCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return -1;
    int last = -1;
    for (int i = 0; i < CPU_SETSIZE; ++i)
        if (CPU_ISSET(i, &set))
            last = i;
    return last;
}

// The clients leave the server's processor alone while it is not their only one.
struct ClientsElsewhere {
    cpu_set_t before;
    ClientsElsewhere() {
        CPU_ZERO(&before);
        sched_getaffinity(0, sizeof before, &before);
        cpu_set_t others = before;
        const int cpu = ServerCpu();
        if (cpu >= 0)
            CPU_CLR(cpu, &others);
        if (CPU_COUNT(&others) > 0)
            sched_setaffinity(0, sizeof others, &others);
    }
    ~ClientsElsewhere() { sched_setaffinity(0, sizeof before, &before); }
};

// DalFtpSvr's engine, as the program configures it, in a child process.
struct PinnedDal {
    pid_t pid = -1;
    uint16_t port = 0;
    int hold = -1;  // the child ends when this end of its pipe closes
    explicit PinnedDal(int cpu) {
        int toParent[2], toChild[2];
        if (pipe(toParent) != 0 || pipe(toChild) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            PinTo(cpu);
            close(toParent[0]);
            close(toChild[1]);
            // The server's memory is its own: the file of the transfer rows goes.
            std::string().swap(Files().content);
            malloc_trim(0);
            DalServer dal(1);
            const uint16_t p = dal.Port();
            ssize_t n = write(toParent[1], &p, sizeof p);
            (void)n;
            char c;
            while (read(toChild[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        close(toParent[1]);
        close(toChild[0]);
        hold = toChild[1];
        if (pid < 0 || read(toParent[0], &port, sizeof port) != sizeof port)
            port = 0;
        close(toParent[0]);
    }
    ~PinnedDal() {
        if (hold >= 0)
            close(hold);
        if (pid > 0)
            waitpid(pid, nullptr, 0);
    }
};

// The peak of the threads and of the resident memory of a process group.
class GroupPeak {
public:
    explicit GroupPeak(pid_t group) : group_(group) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                Sample();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~GroupPeak() { Stop(); }
    void Stop() {
        stop_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    long Threads() const { return threads_; }
    double MiB() const { return static_cast<double>(kib_) / 1024.0; }

private:
    void Sample() {
        long threads = 0, kib = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(e.path() / "stat");
            std::string line;
            std::getline(stat, line);
            const size_t close = line.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream rest(line.substr(close + 2));
            std::string state;
            long ppid = 0, pgrp = 0;
            rest >> state >> ppid >> pgrp;
            if (pgrp != group_)
                continue;
            std::ifstream status(e.path() / "status");
            for (std::string l; std::getline(status, l);) {
                if (l.rfind("Threads:", 0) == 0)
                    threads += std::strtol(l.c_str() + 8, nullptr, 10);
                else if (l.rfind("VmRSS:", 0) == 0)
                    kib += std::strtol(l.c_str() + 6, nullptr, 10);
            }
        }
        threads_ = std::max(threads_, threads);
        kib_ = std::max(kib_, kib);
    }
    const pid_t group_;
    long threads_ = 0, kib_ = 0;  // the sampling thread's until Stop
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

enum class FloodKind { OneAddress, ManyAddresses, Silent };

void BM_LoginsUnderFlood(benchmark::State& state, FloodKind kind, Server server) {
    Files();
    const int cpu = ServerCpu();
    std::unique_ptr<PinnedDal> dal;
    std::unique_ptr<VsftpdServer> vs;
    uint16_t port = 0;
    pid_t group = -1;
    std::string user = "bench", pass = "bench";
    if (server == Server::Vsftpd) {
        vs = std::make_unique<VsftpdServer>(cpu);
        port = vs->port;
        group = vs->pid;
        user = "anonymous";
    } else {
        dal = std::make_unique<PinnedDal>(cpu);
        port = dal->port;
        group = dal->pid;
    }
    const char* names[] = {"wrong logins from one address at 300/s", "wrong logins from 1,024 addresses at 400/s",
                           "one silent connection from each of 256 addresses"};
    const std::string who = server == Server::Vsftpd ? "vsftpd" : "DalFtpSvr";
    const std::string what = std::string("logins under ") + names[static_cast<int>(kind)] + ", " + who;
    if (port == 0) {
        state.SkipWithError("no server");
        if (server == Server::Vsftpd)
            ShowWithoutGoal(what + ": vsftpd did not start", "no comparison");
        else
            GoalNotMeasured(what, "the server did not start");
        return;
    }
    ClientsElsewhere elsewhere;
    int served = 0, attempts = 0;
    bool firstIn = false;
    double longest = 0, floodRate = 0, firstSeconds = 0;
    long threads = 0;
    double mib = 0;
    for (auto _ : state) {
        GroupPeak peak(group);
        using ftpflood::Flood;
        const auto f0 = std::chrono::steady_clock::now();
        std::unique_ptr<Flood> flood =
            kind == FloodKind::Silent
                ? std::make_unique<Flood>(port, Flood::Kind::Silent, 256)
                : std::make_unique<Flood>(port, Flood::Kind::WrongLogins, kind == FloodKind::OneAddress ? 1 : 1024,
                                          kind == FloodKind::OneAddress ? 300 : 400,
                                          user == "anonymous" ? "nobody" : user);
        std::this_thread::sleep_for(std::chrono::seconds(1));  // the flood holds what it can by now
        auto logIn = [&] {
            const auto l0 = std::chrono::steady_clock::now();
            BenchClient one(port, kNinthAddress, static_cast<int>(kFloodLoginSeconds * 1000));
            const bool in = one.Ok() && one.Login(user, pass) && one.Cmd("PWD")[0] == '2';
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - l0).count();
            return std::pair{in && took <= kFloodLoginSeconds, took};
        };
        // The client is new to the server: its attempts until its first login.
        const auto first0 = std::chrono::steady_clock::now();
        auto sinceFirst = [&] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - first0).count();
        };
        for (attempts = 1;
             !(firstIn = logIn().first) && attempts < kFirstAttempts && sinceFirst() < 2 * kFloodLoginSeconds;
             ++attempts) {
        }
        firstSeconds = sinceFirst();
        for (int i = 0; i < kFloodLogins; ++i) {
            const auto [in, took] = logIn();
            served += in;
            longest = std::max(longest, took);
        }
        floodRate = static_cast<double>(flood->Opened()) /
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - f0).count();
        flood.reset();
        peak.Stop();
        threads = peak.Threads();
        mib = peak.MiB();
    }
    state.counters["served"] = served;
    state.counters["first_login_attempts"] = attempts;
    state.counters["longest_login_s"] = longest;
    state.counters["flood_per_s"] = floodRate;
    state.counters["peak_threads"] = static_cast<double>(threads);
    state.counters["peak_MiB"] = mib;
    const std::string first =
        !firstIn ? "no first login in " + std::to_string(attempts) + " attempts, " + Fixed(firstSeconds, 2) + " s"
                 : "first login at attempt " + std::to_string(attempts) + " after " + Fixed(firstSeconds, 2) + " s";
    const std::string figure =
        what + ": a client new to it: " + first + "; then " + std::to_string(served) + " of " +
        std::to_string(kFloodLogins) + " served, the longest in " + Fixed(longest, 3) + " s (the flood opened " +
        Fixed(floodRate, 0) + " connections a second); at the peak " + std::to_string(threads) +
        (server == Server::Vsftpd ? " processes' threads, " : " threads, ") + Fixed(mib, 1) + " MiB resident";
    if (server == Server::Vsftpd)
        ShowWithoutGoal(figure, "for comparison, on the same processor");
    else
        JudgeGoalInWords(figure,
                         "the first login within " + Fixed(kFloodLoginSeconds, 0) +
                             " s of the first attempt, then at least 95 % served, each within " +
                             Fixed(kFloodLoginSeconds, 0) + " s",
                         firstIn && firstSeconds <= kFloodLoginSeconds && served >= kFloodServedShare * kFloodLogins);
}

// Each DalFtpSvr row before its vsftpd row, so the ratio can be taken.
struct Row {
    const char* name;
    Op op;
    Server server;
    int iterations;
};
constexpr Row kRows[] = {
    {"Uploads200x1K_DalFtpSvr", Op::Uploads, Server::Dal, 1},
    {"Uploads200x1K_Vsftpd", Op::Uploads, Server::Vsftpd, 1},
    {"Uploads200x1KIn200Sessions_DalFtpSvr", Op::UploadSessions, Server::Dal, 1},
    {"Uploads200x1KIn200Sessions_Vsftpd", Op::UploadSessions, Server::Vsftpd, 1},
    {"Retr_DalFtpSvr", Op::Retr, Server::Dal, 1},
    {"Retr_DalFtpSvrNoPause", Op::Retr, Server::DalNoPause, 1},
    {"Retr_Vsftpd", Op::Retr, Server::Vsftpd, 1},
    {"Stor_DalFtpSvr", Op::Stor, Server::Dal, 1},
    {"Stor_DalFtpSvrNoPause", Op::Stor, Server::DalNoPause, 1},
    {"Stor_Vsftpd", Op::Stor, Server::Vsftpd, 1},
    {"List5000_DalFtpSvr", Op::List, Server::Dal, 20},
    {"List5000_Vsftpd", Op::List, Server::Vsftpd, 20},
    {"LoginsUnderSilentLoad_DalFtpSvr", Op::SilentLogins, Server::Dal, 1},
    {"LoginsUnderSilentLoad_Vsftpd", Op::SilentLogins, Server::Vsftpd, 1},
};

const bool g_registered = [] {
    const bool vsftpd = VsftpdAvailable();
    if (!vsftpd) {
        std::fprintf(stderr, "vsftpd is not installed (or the bench is not root): its rows are left out\n");
        ShowWithoutGoal("the comparisons with vsftpd", "left out: vsftpd is not installed (or the bench is not root)");
    }
    for (const Row& row : kRows) {
        if (row.server == Server::Vsftpd && !vsftpd)
            continue;
        benchmark::RegisterBenchmark(row.name, [row](benchmark::State& s) { RunOp(s, row.op, row.server); })
            ->Iterations(row.iterations)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    const std::pair<const char*, FloodKind> floods[] = {{"OneAddress", FloodKind::OneAddress},
                                                        {"ManyAddresses", FloodKind::ManyAddresses},
                                                        {"SilentAddresses", FloodKind::Silent}};
    for (const auto& [name, kind] : floods)
        for (Server server : {Server::Dal, Server::Vsftpd}) {
            if (server == Server::Vsftpd && !vsftpd)
                continue;
            const std::string row =
                std::string("LoginsUnderFlood") + name + (server == Server::Vsftpd ? "_Vsftpd" : "_DalFtpSvr");
            benchmark::RegisterBenchmark(
                row.c_str(), [kind = kind, server](benchmark::State& s) { BM_LoginsUnderFlood(s, kind, server); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    return true;
}();

}  // namespace
