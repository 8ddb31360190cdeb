"""A private Postfix on 127.0.0.1: its own configuration, queue and log in a throw-away folder, its master run in
the foreground by the test and stopped with it. Postfix's daemons start as root and drop to the postfix user, so
this needs root. Every message it accepts goes to the discard transport; its log tells what it accepted or refused.
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time

POSTFIX = "/usr/sbin/postfix"
MASTER = "/usr/lib/postfix/sbin/master"

MASTER_CF = """\
127.0.0.1:{port} inet n - n - - smtpd
cleanup   unix  n - n - 0 cleanup
qmgr      unix  n - n 300 1 qmgr
rewrite   unix  - - n - - trivial-rewrite
bounce    unix  - - n - 0 bounce
defer     unix  - - n - 0 bounce
trace     unix  - - n - 0 bounce
verify    unix  - - n - 1 verify
flush     unix  n - n 1000? 0 flush
proxymap  unix  - - n - - proxymap
anvil     unix  - - n - 1 anvil
scache    unix  - - n - 1 scache
discard   unix  - - n - - discard
error     unix  - - n - - error
retry     unix  - - n - - error
postlog   unix-dgram n - n - 1 postlogd
"""

# Names, networks and lookups are all given, so nothing depends on this machine's name or its resolver.
MAIN_CF = """\
compatibility_level = 3.6
queue_directory = {root}/queue
data_directory = {root}/data
meta_directory = /etc/postfix
command_directory = /usr/sbin
daemon_directory = /usr/lib/postfix/sbin
shlib_directory = no
mail_owner = postfix
setgid_group = postdrop
maillog_file = {root}/maillog
maillog_file_prefixes = {root}
myhostname = postfix.quillstone.test
mydomain = quillstone.test
myorigin = quillstone.test
mydestination =
relay_domains =
alias_maps =
alias_database =
local_recipient_maps =
inet_interfaces = 127.0.0.1
inet_protocols = ipv4
mynetworks = 127.0.0.0/8
smtpd_peername_lookup = no
smtpd_relay_restrictions = permit_mynetworks, reject
default_transport = discard
biff = no
"""


def available():
    """Why a private Postfix cannot run here, or None when it can."""
    if os.getuid() != 0:
        return "a private Postfix needs root"
    if not (os.access(POSTFIX, os.X_OK) and os.access(MASTER, os.X_OK)):
        return "postfix is not installed"
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PostfixPeer:
    def __init__(self, settings=""):
        self.root = tempfile.mkdtemp(prefix="quill-postfix-")
        # The daemons run as the postfix user and must reach the queue below this folder.
        os.chmod(self.root, 0o755)
        self.port = free_port()
        conf = os.path.join(self.root, "conf")
        for name in ("conf", "queue", "data"):
            os.mkdir(os.path.join(self.root, name))
        shutil.chown(os.path.join(self.root, "data"), user="postfix")
        with open(os.path.join(conf, "main.cf"), "w") as f:
            f.write(MAIN_CF.format(root=self.root) + settings)
        with open(os.path.join(conf, "master.cf"), "w") as f:
            f.write(MASTER_CF.format(port=self.port))
        # `postfix check` lays out the queue folders with their owners; the master then runs in the foreground.
        subprocess.run([POSTFIX, "-c", conf, "check"], check=True, capture_output=True, timeout=60)
        self.master = subprocess.Popen([MASTER, "-c", conf, "-d"], stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), 1).close()
                return
            except OSError:
                if self.master.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    raise RuntimeError("the private Postfix did not start:\n" + self.log())
                time.sleep(0.05)

    def log(self):
        try:
            with open(os.path.join(self.root, "maillog"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stop(self):
        if self.master.poll() is None:
            self.master.terminate()
            try:
                self.master.wait(20)
            except subprocess.TimeoutExpired:
                os.killpg(self.master.pid, 9)
                self.master.wait()
        shutil.rmtree(self.root, ignore_errors=True)
