"""Debian's Dovecot as a real IMAP peer: one instance with its own configuration in a temporary folder, serving
implicit TLS on a loopback port with one user. It never runs as root: under root it drops to nobody."""
import imaplib
import os
import pwd
import grp
import shutil
import socket
import ssl
import subprocess
import tempfile
import time

DOVECOT = "/usr/sbin/dovecot"

CONFIG = """base_dir = {folder}/run
state_dir = {folder}/state
log_path = {folder}/dovecot.log
instance_name = quill-test-{port}
protocols = imap
listen = 127.0.0.1
ssl = required
ssl_cert = <{folder}/server.pem
ssl_key = <{folder}/server.key
auth_mechanisms = plain login
default_internal_user = {user}
default_internal_group = {group}
default_login_user = {user}
passdb {{
  driver = passwd-file
  args = scheme=PLAIN username_format=%u {folder}/users
}}
userdb {{
  driver = static
  args = uid={user} gid={group} home={folder}/home/%u
}}
mail_location = maildir:~/Maildir
service imap-login {{
  chroot =
  inet_listener imap {{
    port = 0
  }}
  inet_listener imaps {{
    port = {port}
  }}
}}
service anvil {{
  chroot =
}}
"""


def available():
    return os.access(DOVECOT, os.X_OK)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Dovecot:
    def __init__(self, cert, key, ca, users):
        self.folder = tempfile.mkdtemp(prefix="quill-dovecot-")
        self.ca = ca
        self.port = free_port()
        for name in ("run", "state", "home"):
            os.makedirs(os.path.join(self.folder, name))
        shutil.copy(cert, os.path.join(self.folder, "server.pem"))
        shutil.copy(key, os.path.join(self.folder, "server.key"))
        with open(os.path.join(self.folder, "users"), "w") as f:
            f.writelines(f"{name}:{{PLAIN}}{password}\n" for name, password in users.items())
        drop = []
        if os.getuid() == 0:
            user, group = "nobody", grp.getgrgid(pwd.getpwnam("nobody").pw_gid).gr_name
            subprocess.run(["chown", "-R", f"{user}:{group}", self.folder], check=True)
            drop = ["setpriv", "--reuid", user, "--regid", group, "--clear-groups"]
        else:
            user, group = pwd.getpwuid(os.getuid()).pw_name, grp.getgrgid(os.getgid()).gr_name
        self.config = os.path.join(self.folder, "dovecot.conf")
        with open(self.config, "w") as f:
            f.write(CONFIG.format(folder=self.folder, port=self.port, user=user, group=group))
        subprocess.run([*drop, DOVECOT, "-c", self.config], check=True)
        self._wait_listening()

    def _wait_listening(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), 1).close()
                return
            except OSError:
                time.sleep(0.1)
        raise AssertionError("dovecot did not start: " + self.log())

    def log(self):
        try:
            with open(os.path.join(self.folder, "dovecot.log")) as f:
                return f.read()
        except OSError:
            return ""

    def append(self, user, password, message, mailbox="INBOX"):
        """Delivers `message` (bytes) as a new message of the mailbox."""
        context = ssl.create_default_context(cafile=self.ca)
        with imaplib.IMAP4_SSL("127.0.0.1", self.port, ssl_context=context) as imap:
            imap.login(user, password)
            status, _ = imap.append(mailbox, None, None, message)
            if status != "OK":
                raise AssertionError("APPEND refused")

    def stop(self):
        try:
            with open(os.path.join(self.folder, "run", "master.pid")) as f:
                pid = int(f.read().strip())
            os.kill(pid, 15)
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and os.path.exists(f"/proc/{pid}"):
                time.sleep(0.05)
        except (OSError, ValueError):
            pass
        shutil.rmtree(self.folder, ignore_errors=True)
