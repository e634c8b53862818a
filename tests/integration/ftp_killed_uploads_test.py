"""DalFtpSvr.exe and clients killed (SIGKILL) in the middle of an upload: raw
clients at three paces and curl, over an existing name and a new one. No kill
may leave a partial file under any name: the old file stays as it was, a new
name stays free, and no temporary file is left.
  OSTREL_FTP_KILLS  how many kills in all (36 by default; bench/ftp-killed-uploads runs 200)"""
import os
import random
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ftp_server import FtpServer  # noqa: E402

EXE = os.environ.get("DALFTPSVR", "DalFtpSvr.exe")
KILLS = int(os.environ.get("OSTREL_FTP_KILLS", "36"))
# (name, bytes per send, pause after each send in seconds); curl runs rate-limited.
# Every other kill is curl's: its connections end furthest apart.
PACES = [("1 KB every 2 ms", 1024, 0.002), ("curl", 0, 0.0), ("1 KB every 20 ms", 1024, 0.020), ("curl", 0, 0.0),
         ("full speed", 65536, 0.0), ("curl", 0, 0.0)]
OLD = b"the old content, whole\n"


def reply(ctrl, buf):
    while b"\r\n" not in buf[0]:
        chunk = ctrl.recv(4096)
        if not chunk:
            raise OSError("control connection closed")
        buf[0] += chunk
    line, buf[0] = buf[0].split(b"\r\n", 1)
    return line


def start_upload(port, name):
    """A client that logs in and starts STOR: its control and data connections."""
    ctrl = socket.create_connection(("127.0.0.1", port), timeout=10)
    buf = [b""]
    reply(ctrl, buf)
    for cmd in (b"USER " + FtpServer.USER.encode(), b"PASS " + FtpServer.PASSWORD.encode()):
        ctrl.sendall(cmd + b"\r\n")
        reply(ctrl, buf)
    listener = socket.create_server(("127.0.0.1", 0))
    p = listener.getsockname()[1]
    ctrl.sendall(b"PORT 127,0,0,1,%d,%d\r\n" % (p // 256, p % 256))
    reply(ctrl, buf)
    ctrl.sendall(b"STOR " + name.encode() + b"\r\n")
    data, _ = listener.accept()
    listener.close()
    return ctrl, data


def raw_uploader(port, name, block, pause, ready):
    """The killed client: starts an upload and sends for ever; one byte on
    `ready` once the first block is out."""
    ctrl, data = start_upload(port, name)
    chunk = os.urandom(block)
    data.sendall(chunk)
    os.write(ready, b"x")
    while True:
        data.sendall(chunk)
        if pause:
            time.sleep(pause)


class KilledUploadsTest(unittest.TestCase):
    def setUp(self):
        self.server = FtpServer(EXE)
        self.folder = self.server.path("Kills")
        os.makedirs(self.folder)
        self.rng = random.Random(51)
        work = tempfile.mkdtemp(prefix="ftpkill.")
        self.big = os.path.join(work, "big.bin")
        with open(self.big, "wb") as f:
            f.write(os.urandom(3 * 1024 * 1024))
        self.work = work

    def tearDown(self):
        self.server.stop()
        os.remove(self.big)
        os.rmdir(self.work)

    def temps(self):
        return [n for n in os.listdir(self.folder) if n.startswith(".~ftp")]

    def start_raw(self, name, block, pause):
        """The killed client in a child process; its end and whether it started."""
        ready_r, ready_w = os.pipe()
        pid = os.fork()
        if pid == 0:
            try:
                os.close(ready_r)
                raw_uploader(self.server.port, name, block, pause, ready_w)
            finally:
                os._exit(1)
        os.close(ready_w)
        ok = os.read(ready_r, 1) == b"x"
        os.close(ready_r)

        def end():
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        return end, ok

    def start_curl(self, name):
        proc = subprocess.Popen(
            ["curl", "-s", "--ftp-port", "-", "--disable-eprt", "--limit-rate", "1M", "--user",
             "%s:%s" % (FtpServer.USER, FtpServer.PASSWORD), "-T", self.big,
             "ftp://127.0.0.1:%d/Kills/%s" % (self.server.port, name)], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        started = False
        deadline = time.time() + 10
        while not started and time.time() < deadline:
            temps = self.temps()
            started = bool(temps) and os.path.getsize(os.path.join(self.folder, temps[0])) > 0
            time.sleep(0.005)

        def end():
            proc.send_signal(signal.SIGKILL)
            proc.wait()
        return end, started

    def test_no_kill_leaves_a_partial_file(self):
        bad = []
        for i in range(KILLS):
            pace, block, pause = PACES[i % len(PACES)]
            existing = (i // len(PACES)) % 2 == 0
            name = "f%d.bin" % i
            target = os.path.join(self.folder, name)
            if existing:
                with open(target, "wb") as f:
                    f.write(OLD)
            if pace == "curl":
                end, started = self.start_curl(name)
                time.sleep(self.rng.uniform(0.0, 0.1))
            else:
                end, started = self.start_raw(name, block, pause)
                time.sleep(self.rng.uniform(0.0, 0.03))
            end()
            self.assertTrue(started, "kill %d (%s): the upload did not start" % (i, pace))
            deadline = time.time() + 10
            while self.temps() and time.time() < deadline:
                time.sleep(0.005)
            self.assertEqual(self.temps(), [], "kill %d (%s): the temporary file stays" % (i, pace))
            if existing:
                with open(target, "rb") as f:
                    if f.read() != OLD:
                        bad.append("%s over an existing name" % pace)
                os.remove(target)
            elif os.path.exists(target):
                bad.append("%s to a new name" % pace)
                os.remove(target)
            self.assertEqual(os.listdir(self.folder), [])
        print("%d kills, %d partial files under their name (goal: none: %s)" % (KILLS, len(bad), "missed" if bad else "met"),
              file=sys.stderr)
        self.assertEqual(bad, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
