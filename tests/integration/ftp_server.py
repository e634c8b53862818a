"""Runs DalFtpSvr.exe on loopback over a temporary panel folder for the tests."""
import os
import shutil
import socket
import subprocess
import tempfile
import time


def program_command(exe, *args):
    """The command that runs a program of the build: through the emulator that
    OSTREL_EMULATOR names (qemu-user) when the build is for another processor."""
    emulator = os.environ.get("OSTREL_EMULATOR")
    return ([emulator] if emulator else []) + [exe, *args]


class FtpServer:
    """A panel root with the three accounts and a running server."""

    SERVICE_USER = "Maker"
    FULL_PASSWORD = "Abcdefgh@1234"
    CARD_PASSWORD = "4321"
    USER = "oper"
    PASSWORD = "operator-pass-20chr"

    def __init__(self, exe, settings=None):
        self.exe = exe
        self.root = tempfile.mkdtemp(prefix="ftpint.")
        self.card = os.path.join(self.root, "StorageCard")
        os.makedirs(os.path.join(self.card, "LogFiles"))
        os.makedirs(os.path.join(self.root, "Flash", "Config"))
        with open(os.path.join(self.root, "Flash", "Config", "service.cfg"), "w") as f:
            f.write("FtpServiceUser=%s\n" % self.SERVICE_USER)
            f.write("FtpServicePassword=%s\n" % self.hash(self.FULL_PASSWORD))
            f.write("FtpCardPassword=%s\n" % self.hash(self.CARD_PASSWORD))
        with open(os.path.join(self.root, "Flash", "Config", "main.cfg"), "w") as f:
            f.write("Language=0\nRemoteUsername=%s\nRemotePassword=%s\n" % (self.USER, self.hash(self.PASSWORD)))
        # The system chooses a free port at the first start (another run
        # beside this one never takes it between a look and the server's
        # bind); a restart listens on the same port again.
        self.port = 0
        self.env = dict(os.environ, OSTREL_ROOT=self.root, OSTREL_FTP_PORT="0",
                        OSTREL_FTP_ADDR="127.0.0.1", **(settings or {}))
        self.out = tempfile.TemporaryFile()
        self.launch()

    def launch(self):
        said = len(self.output().split("DalFtpSvr listening on port ")) - 1
        self.proc = subprocess.Popen(program_command(self.exe), env=self.env, stdout=self.out,
                                     stderr=subprocess.STDOUT)
        deadline = time.time() + 10
        while time.time() < deadline:
            lines = self.output().split("DalFtpSvr listening on port ")
            if len(lines) - 1 > said:
                self.port = int(lines[-1].split("\n", 1)[0])
                self.env["OSTREL_FTP_PORT"] = str(self.port)
                try:
                    socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                    return
                except OSError:
                    pass
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("DalFtpSvr.exe did not start listening")

    def restart(self):
        """Ends the program and starts it again over the same folders."""
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.launch()

    def hash(self, plain):
        res = subprocess.run(program_command(self.exe, "--hash-password"), input=plain + "\n",
                             capture_output=True, text=True, check=True)
        return res.stdout.strip()

    def path(self, *parts):
        return os.path.join(self.card, *parts)

    def output(self):
        # Read at its offsets: the file's position is shared with the server
        # that writes to it, and a seek would move where its next line lands.
        fd = self.out.fileno()
        return os.pread(fd, os.fstat(fd).st_size, 0).decode("latin-1")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.out.close()
        shutil.rmtree(self.root, ignore_errors=True)
