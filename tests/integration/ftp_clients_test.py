"""DalFtpSvr.exe against real clients on loopback: Python's ftplib in active
mode, curl with PORT, lftp in active mode, and raw sockets for the byte-level
cases."""
import ftplib
import io
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ftp_server import FtpServer, program_command  # noqa: E402

EXE = os.environ.get("DALFTPSVR", "DalFtpSvr.exe")
SERVER = None


def setUpModule():
    global SERVER
    SERVER = FtpServer(EXE)


def tearDownModule():
    SERVER.stop()


def ftp_login(user=None, password=None, server=None, source="127.0.0.1"):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", (server or SERVER).port, timeout=10, source_address=(source, 0))
    ftp.set_pasv(False)
    ftp.login(user or FtpServer.USER, password or FtpServer.PASSWORD)
    return ftp


class FtplibTest(unittest.TestCase):
    def test_accounts(self):
        for user, password, top in [(FtpServer.USER, FtpServer.PASSWORD, "card"),
                                    (FtpServer.SERVICE_USER, FtpServer.CARD_PASSWORD, "card"),
                                    (FtpServer.SERVICE_USER.upper(), FtpServer.FULL_PASSWORD, "root")]:
            with ftp_login(user, password) as ftp:
                names = ftp.nlst()
                if top == "root":
                    self.assertIn("Flash", names)
                    self.assertIn("StorageCard", names)
                else:
                    self.assertIn("LogFiles", names)
                    self.assertNotIn("Flash", names)
        for user, password in [(FtpServer.USER, "wrong"), (FtpServer.USER, FtpServer.PASSWORD[:11]),
                               ("nobody", FtpServer.PASSWORD)]:
            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", SERVER.port, timeout=10)
            with self.assertRaises(ftplib.error_perm):
                ftp.login(user, password)
            ftp.close()
        with open(SERVER.path("LogFiles", "FtpSrv.log"), encoding="latin-1") as f:
            log = f.read()
        self.assertIn("INVALID PASSWORD???", log)
        self.assertNotIn("wrong", log)

    def test_transfers(self):
        big = os.urandom(3 * 1024 * 1024 + 17)
        text = b"line one\nline two\r\nend"
        with ftp_login() as ftp:
            ftp.mkd("Ftplib")
            ftp.cwd("/Ftplib")
            ftp.storbinary("STOR big.bin", io.BytesIO(big))
            ftp.storbinary("STOR empty.bin", io.BytesIO(b""))
            ftp.storlines("STOR text.txt", io.BytesIO(text))
            out = io.BytesIO()
            ftp.retrbinary("RETR big.bin", out.write)
            self.assertEqual(out.getvalue(), big)
            out = io.BytesIO()
            ftp.retrbinary("RETR empty.bin", out.write)
            self.assertEqual(out.getvalue(), b"")
            lines = []
            ftp.retrlines("RETR text.txt", lines.append)
            self.assertEqual(lines, ["line one", "line two", "end"])
            listing = []
            ftp.retrlines("LIST", listing.append)
            big_line = [l for l in listing if l.endswith(" big.bin")]
            self.assertEqual(len(big_line), 1)
            self.assertTrue(big_line[0].startswith("-rw-rw-rw-   1 owner    group      %-10d " % len(big)))
            self.assertEqual(sorted(ftp.nlst()), ["big.bin", "empty.bin", "text.txt"])
            ftp.delete("big.bin")
            self.assertFalse(os.path.exists(SERVER.path("Ftplib", "big.bin")))

    def test_folders(self):
        with ftp_login() as ftp:
            ftp.mkd("Folder")
            ftp.cwd("Folder")
            self.assertEqual(ftp.pwd(), "/Folder")
            ftp.storbinary("STOR x", io.BytesIO(b"x"))
            with self.assertRaises(ftplib.error_perm):
                ftp.rmd("/Folder")  # not empty
            ftp.delete("x")
            ftp.cwd("..")
            ftp.rmd("Folder")
            self.assertFalse(os.path.exists(SERVER.path("Folder")))
            with self.assertRaises(ftplib.error_perm):
                ftp.cwd("../../Flash")
            with self.assertRaises(ftplib.error_perm):
                ftp.sendcmd("RNFR a")  # no rename in this server


def curl(*args, data=None, user=FtpServer.USER, password=FtpServer.PASSWORD):
    cmd = ["curl", "-s", "-S", "--max-time", "20", "--ftp-port", "-", "--disable-eprt", "--user",
           "%s:%s" % (user, password), *args]
    return subprocess.run(cmd, input=data, capture_output=True, timeout=30)


class CurlTest(unittest.TestCase):
    def url(self, path):
        return "ftp://127.0.0.1:%d/%s" % (SERVER.port, path)

    def test_upload_list_download_delete(self):
        payload = os.urandom(2 * 1024 * 1024)
        os.makedirs(SERVER.path("Curl"))
        r = curl("-T", "-", self.url("Curl/curl.bin"), data=payload)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(SERVER.path("Curl", "curl.bin"), "rb") as f:
            self.assertEqual(f.read(), payload)
        r = curl(self.url("Curl/curl.bin"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, payload)
        r = curl(self.url("Curl/"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.rstrip().endswith(b" curl.bin"), r.stdout)
        r = curl("-l", self.url("Curl/"))
        self.assertEqual(r.stdout.strip(), b"curl.bin")
        r = curl("-Q", "DELE Curl/curl.bin", self.url(""))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(SERVER.path("Curl", "curl.bin")))

    def test_full_access_and_folders(self):
        r = curl(self.url("Flash/Config/"), user=FtpServer.SERVICE_USER, password=FtpServer.FULL_PASSWORD)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b" main.cfg", r.stdout.splitlines()[-1] + r.stdout.splitlines()[0])
        r = curl("--ftp-create-dirs", "-T", "-", self.url("New/Deeper/f.txt"), data=b"hello")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(SERVER.path("New", "Deeper", "f.txt"), "rb") as f:
            self.assertEqual(f.read(), b"hello")
        r = curl("-Q", "DELE New/Deeper/f.txt", "-Q", "RMD New/Deeper", "-Q", "RMD New", self.url(""))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertFalse(os.path.exists(SERVER.path("New")))

    def test_refused_logins(self):
        r = curl(self.url(""), password="bad")
        self.assertEqual(r.returncode, 67, r.stderr)  # login denied
        r = curl(self.url("Flash/"), user=FtpServer.SERVICE_USER, password=FtpServer.CARD_PASSWORD)
        self.assertNotEqual(r.returncode, 0)  # a card-only login sees no "\Flash"


def lftp(script, user=FtpServer.USER, password=FtpServer.PASSWORD):
    settings = ("set ftp:passive-mode off; set net:max-retries 1; set net:timeout 10; set cmd:fail-exit yes; "
                "set ftp:ssl-allow no; ")
    cmd = ["lftp", "-u", "%s,%s" % (user, password), "-p", str(SERVER.port), "-e", settings + script + "; bye",
           "127.0.0.1"]
    return subprocess.run(cmd, capture_output=True, timeout=60, stdin=subprocess.DEVNULL)


class LftpTest(unittest.TestCase):
    def test_put_list_get_remove(self):
        work = tempfile.mkdtemp(prefix="lftp.")
        try:
            up, down = os.path.join(work, "up.bin"), os.path.join(work, "down.bin")
            payload = os.urandom(700 * 1024 + 3)
            with open(up, "wb") as f:
                f.write(payload)
            r = lftp("mkdir Lftp; cd Lftp; put %s -o up.bin; cls -1; get up.bin -o %s" % (up, down))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.split(), [b"up.bin"])
            with open(down, "rb") as f:
                self.assertEqual(f.read(), payload)
            with open(SERVER.path("Lftp", "up.bin"), "rb") as f:
                self.assertEqual(f.read(), payload)
            r = lftp("cd Lftp; rm up.bin; cd ..; rmdir Lftp")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertFalse(os.path.exists(SERVER.path("Lftp")))
        finally:
            shutil.rmtree(work, ignore_errors=True)

    def test_accounts(self):
        r = lftp("cls -1 /", user=FtpServer.SERVICE_USER, password=FtpServer.FULL_PASSWORD)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"/StorageCard/", r.stdout.split())
        r = lftp("cls -1", password="wrong")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"530", r.stderr)


class Raw:
    def __init__(self, server=None):
        self.s = socket.create_connection(("127.0.0.1", (server or SERVER).port), timeout=10)
        self.buf = b""

    def line(self):
        while b"\r\n" not in self.buf:
            try:
                chunk = self.s.recv(4096)
            except ConnectionResetError:
                return None
            if not chunk:
                return None
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line

    def cmd(self, text):
        self.s.sendall(text + b"\r\n")
        return self.line()

    def login(self):
        assert self.line() == b"220 DalFtpSvr (V1.3.01)."
        self.cmd(b"USER " + FtpServer.USER.encode())
        assert self.cmd(b"PASS " + FtpServer.PASSWORD.encode()).startswith(b"230 ")
        return self

    def close(self):
        self.s.close()


class RawSocketTest(unittest.TestCase):
    def test_byte_level_cases(self):
        r = Raw()
        self.assertEqual(r.line(), b"220 DalFtpSvr (V1.3.01).")
        self.assertEqual(r.cmd(b"user oper"), b"530 Not logged in, user or password incorrect!")
        r.s.sendall(b"USER oper\r\nPASS " + FtpServer.PASSWORD.encode() + b"\r\n")
        self.assertEqual(r.line(), b"331 Password required for oper.")
        self.assertEqual(r.line(), b"230 User oper logged in.")
        self.assertEqual(r.cmd(b"user x"), b"500 'user x': command not understood")
        self.assertEqual(r.cmd(b"CDUP"), b"550 : can't find the directory.")
        self.assertEqual(r.cmd(b"CWD ../../.."), b"250 CWD command successful.")
        self.assertEqual(r.cmd(b"PWD"), b'257 "/" is current directory.')
        self.assertEqual(r.cmd(b"CWD /StorageCard/LogFiles"), b"250 CWD command successful.")
        self.assertEqual(r.cmd(b"PWD"), b'257 "/LogFiles" is current directory.')
        reply = r.cmd(b"X" * 1000)
        self.assertEqual(len(reply) + 2, 256)
        r.s.sendall(b"BOGUS\r")
        time.sleep(0.05)
        r.s.sendall(b"\nPWD\r\n")
        self.assertEqual(r.line(), b"500 'BOGUS': command not understood")
        self.assertEqual(r.line(), b'257 "/LogFiles" is current directory.')
        self.assertEqual(r.cmd(b"RETR ../../Flash/Config/main.cfg"),
                         b"550 \\StorageCard\\Flash\\Config\\main.cfg: can't find the file")
        r.s.sendall(b"QUIT\r")
        self.assertEqual(r.line(), b"221 Goodbye.")
        r.s.sendall(b"\n")
        self.assertIsNone(r.line())
        r.close()

    def test_long_line_ends_the_session(self):
        r = Raw().login()
        r.s.sendall(b"A" * 1100)
        self.assertIsNone(r.line())
        r.close()

    def test_foreign_port_and_hostile_clients(self):
        r = Raw().login()
        self.assertEqual(r.cmd(b"PORT 192,0,2,1,4,1"), b"200 PORT command successful.")
        self.assertEqual(r.cmd(b"NLST"), b"500 can't connect socket")
        self.assertEqual(r.cmd(b"PORT 127,0,0,1,999,99999"), b"200 PORT command successful.")
        self.assertEqual(r.cmd(b"LIST").split(b" ")[0] in (b"500", b"150"), True)
        r.s.sendall(bytes(range(256)) * 3)  # binary garbage with line ends inside
        r.s.settimeout(1)
        try:
            while r.s.recv(65536):
                pass
        except socket.timeout:
            pass
        r.close()
        many = [socket.create_connection(("127.0.0.1", SERVER.port), timeout=10) for _ in range(200)]
        answers = [s.recv(100)[:4] for s in many]
        self.assertEqual(set(answers) - {b"220 ", b"421 "}, set())
        for s in many:
            s.close()
        Raw().login().close()  # still serving

    def test_client_dropping_mid_transfer(self):
        with open(SERVER.path("LogFiles", "keep.bin"), "wb") as f:
            f.write(b"k" * 1000)
        listener = socket.create_server(("127.0.0.1", 0))
        port = listener.getsockname()[1]
        r = Raw().login()
        r.cmd(b"PORT 127,0,0,1,%d,%d" % (port // 256, port % 256))
        r.s.sendall(b"STOR LogFiles/keep.bin\r\n")
        data, _ = listener.accept()
        data.sendall(b"partial")
        r.close()  # control first, then the data connection
        time.sleep(0.05)
        data.close()
        listener.close()
        time.sleep(0.3)
        with open(SERVER.path("LogFiles", "keep.bin"), "rb") as f:
            self.assertEqual(f.read(), b"k" * 1000)
        Raw().login().close()


def upload_temps(folder):
    return [n for n in os.listdir(folder) if n.startswith(".~ftp") and n.endswith(".tmp")]


class OperatorsFilesTest(unittest.TestCase):
    def test_read_only_file_is_not_served(self):
        path = SERVER.path("LogFiles", "kept.csv")
        with open(path, "wb") as f:
            f.write(b"a;b\n")
        os.chmod(path, 0o444)  # read-only, also for the root user the server may run as
        with ftp_login() as ftp:
            with self.assertRaises(ftplib.error_perm) as refused:
                ftp.retrbinary("RETR LogFiles/kept.csv", lambda block: None)
            self.assertEqual(str(refused.exception), "550 \\StorageCard\\LogFiles\\kept.csv: can't find the file")
            os.chmod(path, 0o644)
            out = io.BytesIO()
            ftp.retrbinary("RETR LogFiles/kept.csv", out.write)
            self.assertEqual(out.getvalue(), b"a;b\n")

    def test_files_named_like_listings_survive_a_restart(self):
        server = FtpServer(EXE)
        try:
            with open(server.path("4242.FTP"), "wb") as f:
                f.write(b"copied from a stick")
            with ftp_login(server=server) as ftp:
                self.assertIn("4242.FTP", ftp.nlst())
            server.restart()
            with ftp_login(server=server) as ftp:
                self.assertIn("4242.FTP", ftp.nlst())
                out = io.BytesIO()
                ftp.retrbinary("RETR 4242.FTP", out.write)
                self.assertEqual(out.getvalue(), b"copied from a stick")
            self.assertEqual(sorted(os.listdir(server.card)), ["4242.FTP", "LogFiles"])
        finally:
            server.stop()

    def test_pulled_cards_upload_temporary_goes_when_it_is_back(self):
        server = FtpServer(EXE)
        pulled = server.card + ".pulled"
        listener = socket.create_server(("127.0.0.1", 0))
        try:
            port = listener.getsockname()[1]
            r = Raw(server).login()
            r.cmd(b"PORT 127,0,0,1,%d,%d" % (port // 256, port % 256))
            r.s.sendall(b"STOR upload.bin\r\n")
            data, _ = listener.accept()
            self.assertTrue(r.line().startswith(b"150 "))
            data.sendall(b"u" * 100000)
            deadline = time.time() + 10
            while not upload_temps(server.card) and time.time() < deadline:
                time.sleep(0.02)
            self.assertEqual(len(upload_temps(server.card)), 1)
            os.rename(server.card, pulled)  # the card is pulled in the middle of the upload
            data.sendall(b"u" * 1000)
            data.close()
            self.assertEqual(r.line(), b"451 Transfer aborted: write error.")
            self.assertEqual(len(upload_temps(pulled)), 1)
            os.rename(pulled, server.card)  # and put back
            deadline = time.time() + 5
            while upload_temps(server.card) and time.time() < deadline:
                time.sleep(0.05)
            self.assertEqual(upload_temps(server.card), [])
            self.assertFalse(os.path.exists(server.path("upload.bin")))
            self.assertEqual(r.cmd(b"PWD"), b'257 "/" is current directory.')
            r.close()
        finally:
            listener.close()
            if os.path.isdir(pulled):
                os.rename(pulled, server.card)
            server.stop()


class SilentLoadTest(unittest.TestCase):
    def test_login_beside_64_silent_connections_from_8_addresses(self):
        silent = []
        try:
            for i in range(64):
                s = socket.socket()
                s.bind(("127.0.0.%d" % (2 + i % 8), 0))
                s.settimeout(10)
                s.connect(("127.0.0.1", SERVER.port))
                silent.append(s)
            for s in silent:
                self.assertTrue(s.recv(100).startswith(b"220 "))
            t0 = time.time()
            with ftp_login(source="127.0.0.10") as ftp:
                self.assertIn("LogFiles", ftp.nlst())
            self.assertLess(time.time() - t0, 5.0)
        finally:
            for s in silent:
                s.close()


def tcp_state(sock):
    return sock.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0]


TCP_ESTABLISHED = 1


def flood(clients, seconds, total=400 * 1024):
    """Sends bare LFs on every client for the time, as far as they are taken,
    and reads nothing."""
    left = {c: total for c in clients}
    deadline = time.time() + seconds
    while time.time() < deadline:
        for c in clients:
            if left[c] > 0:
                try:
                    left[c] -= c.send(b"\n" * left[c])
                except (BlockingIOError, ConnectionError):
                    pass
        time.sleep(0.01)


class SilentClientTest(unittest.TestCase):
    """Clients that send lines and never read their replies: each reply that
    cannot be sent waits at most until the login time-out or a stop."""

    LOGIN_TIMEOUT = 3

    def flooders(self, server):
        clients = [socket.create_connection(("127.0.0.1", server.port), timeout=5) for _ in range(6)]
        for c in clients:
            c.setblocking(False)
        return clients

    def test_clients_that_never_read(self):
        server = FtpServer(EXE, {"OSTREL_FTP_LOGIN_TIMEOUT_SEC": str(self.LOGIN_TIMEOUT)})
        try:
            t0 = time.time()
            clients = self.flooders(server)
            flood(clients, 1.0)
            Raw_at(server.port).close()  # a new client is greeted meanwhile
            while time.time() < t0 + self.LOGIN_TIMEOUT + 2.0 and any(tcp_state(c) == TCP_ESTABLISHED
                                                                      for c in clients):
                time.sleep(0.05)
            self.assertEqual([tcp_state(c) == TCP_ESTABLISHED for c in clients], [False] * 6)
            for c in clients:
                c.close()
            # Six more, stopped by SIGTERM while their replies wait.
            clients = self.flooders(server)
            flood(clients, 1.0)
            t1 = time.time()
            server.proc.terminate()
            server.proc.wait(timeout=10)
            self.assertLess(time.time() - t1, 2.0)
            for c in clients:
                c.close()
        finally:
            server.stop()


class ProgramTest(unittest.TestCase):
    def test_no_storage_card_ends_at_once(self):
        root = tempfile.mkdtemp(prefix="ftpnocard.")
        try:
            env = dict(os.environ, OSTREL_ROOT=root, OSTREL_FTP_PORT="1", OSTREL_FTP_ADDR="127.0.0.1")
            res = subprocess.run(program_command(EXE), env=env, capture_output=True, timeout=10)
            self.assertEqual(res.returncode, 0)
            self.assertEqual(res.stdout, b"")
            self.assertEqual(os.listdir(root), [])
        finally:
            shutil.rmtree(root, ignore_errors=True)

    def test_stop_and_start_buttons(self):
        server = FtpServer(EXE)
        try:
            with socket.create_connection(("127.0.0.1", server.port), timeout=5) as idle:
                self.assertTrue(idle.recv(100).startswith(b"220 "))
                server.proc.send_signal(signal.SIGUSR1)  # Stop: the idle client is closed within about 1 s
                idle.settimeout(3)
                self.assertEqual(idle.recv(100), b"")
            deadline = time.time() + 3
            while time.time() < deadline:
                try:
                    socket.create_connection(("127.0.0.1", server.port), timeout=1).close()
                    time.sleep(0.1)
                except OSError:
                    break
            else:
                self.fail("still listening after Stop")
            server.proc.send_signal(signal.SIGUSR2)  # Start
            deadline = time.time() + 5
            while True:
                try:
                    Raw_at(server.port).close()
                    break
                except OSError:
                    self.assertLess(time.time(), deadline)
                    time.sleep(0.1)
            server.proc.terminate()
            server.proc.wait(timeout=10)
            out = server.output()
            # The server's steps, one line each; no line about a connection.
            self.assertIn("DalFtpSvr setup (", out)
            self.assertIn("\nDalFtpSvr stopped.\n", out)
            self.assertEqual(out.count("DalFtpSvr started.\n"), 2)
            self.assertNotIn("accepting", out)
            self.assertNotIn("\r", out)
        finally:
            server.stop()


def Raw_at(port):
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    assert s.recv(100).startswith(b"220 ")
    return s


if __name__ == "__main__":
    unittest.main(verbosity=2)
