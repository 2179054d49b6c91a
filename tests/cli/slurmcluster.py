# SPDX-License-Identifier: GPL-3.0-or-later
"""A one-node Slurm cluster on this machine, for tests and the benchmark.

munged, slurmctld and slurmd from Debian's munge and slurm-wlm packages run
with configuration, spool, state and log folders of their own in a temporary
folder; the controller and the only node are localhost, and the process
tracking and task plugins do without cgroups. Every daemon and every process
of a job carries a marker in its environment, so that stop() can end them
all, whatever happened, and then remove the folder.

    with SlurmCluster() as cluster:
        subprocess.run(["sbatch", ...], env=cluster.env)

SlurmCluster.unavailable() says why a cluster cannot be started here (not
root, a program missing), or returns None.
"""

import ctypes
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

DAEMONS = ("munged", "slurmctld", "slurmd")
CLIENTS = ("sbatch", "squeue", "scancel", "sinfo", "scontrol")
SBIN = ("/usr/sbin", "/usr/bin", "/sbin", "/bin")


def find_program(name):
    path = shutil.which(name)
    if path:
        return path
    for folder in SBIN:
        candidate = os.path.join(folder, name)
        if os.access(candidate, os.X_OK):
            return candidate
    return None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class ClusterError(RuntimeError):
    pass


def die_with_parent():
    """In a daemon before it starts: killed when the process that started it
    ends, however it ends (PR_SET_PDEATHSIG)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL, 0, 0, 0)


class SlurmCluster:
    MARKER = "TALLYWICK_SLURM_CLUSTER"

    @staticmethod
    def unavailable():
        if os.geteuid() != 0:
            return ("a Slurm cluster of our own needs root (slurmd starts jobs as their "
                    "users); run the test as root, as CI does")
        missing = [p for p in DAEMONS + CLIENTS if find_program(p) is None]
        if missing:
            return ("not installed: %s; install slurm-wlm and munge (make deps does)"
                    % ", ".join(missing))
        return None

    def __init__(self, cpus=None, parent=None):
        self.cpus = cpus or os.cpu_count() or 1
        self.parent = parent
        self.folder = None
        self.processes = []
        self.env = None

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self):
        # Unix socket paths are short: a short folder name in the temporary folder.
        self.folder = tempfile.mkdtemp(prefix="twslurm-", dir=self.parent)
        os.chmod(self.folder, 0o755)
        for name in ("state", "spool", "log", "munge"):
            os.mkdir(self.path(name), 0o700)
        os.chmod(self.path("munge"), 0o755)
        key = self.path("munge/munge.key")
        with open(key, "wb") as f:
            f.write(os.urandom(1024))
        os.chmod(key, 0o400)
        munge_socket = self.path("munge/munge.socket")
        ctld_port, slurmd_port = free_port(), free_port()
        conf = self.path("slurm.conf")
        with open(conf, "w") as f:
            f.write("\n".join([
                "ClusterName=tallywick",
                "SlurmctldHost=localhost",
                "SlurmUser=root",
                "SlurmdUser=root",
                "SlurmctldPort=%d" % ctld_port,
                "SlurmdPort=%d" % slurmd_port,
                "AuthType=auth/munge",
                "CredType=cred/munge",
                "AuthInfo=socket=%s" % munge_socket,
                "ProctrackType=proctrack/linuxproc",
                "TaskPlugin=task/none",
                "MpiDefault=none",
                "ReturnToService=2",
                "SchedulerType=sched/backfill",
                "SelectType=select/cons_tres",
                "SelectTypeParameters=CR_CPU",
                "AccountingStorageType=accounting_storage/none",
                "JobAcctGatherType=jobacct_gather/none",
                "JobCompType=jobcomp/none",
                # A dependent job is started as soon as the jobs it waits for end.
                "SchedulerParameters=sched_min_interval=0,batch_sched_delay=0",
                "MinJobAge=600",
                "SlurmctldPidFile=%s" % self.path("slurmctld.pid"),
                "SlurmdPidFile=%s" % self.path("slurmd.pid"),
                "SlurmdSpoolDir=%s" % self.path("spool"),
                "StateSaveLocation=%s" % self.path("state"),
                "SlurmctldLogFile=%s" % self.path("log/slurmctld.log"),
                "SlurmdLogFile=%s" % self.path("log/slurmd.log"),
                "NodeName=localhost CPUs=%d State=UNKNOWN" % self.cpus,
                "PartitionName=main Nodes=localhost Default=YES MaxTime=INFINITE State=UP",
                "",
            ]))
        # An empty plugin stack, so that nothing of the machine's own is loaded.
        with open(self.path("plugstack.conf"), "w") as f:
            f.write("")
        with open(conf, "a") as f:
            f.write("PlugStackConfig=%s\n" % self.path("plugstack.conf"))
        self.env = dict(os.environ)
        self.env["SLURM_CONF"] = conf
        self.env[self.MARKER] = self.folder

        self.launch([find_program("munged"), "--foreground", "--force",
                     "--socket=%s" % munge_socket, "--key-file=%s" % key,
                     "--pid-file=%s" % self.path("munge/munged.pid"),
                     "--seed-file=%s" % self.path("munge/munged.seed"),
                     "--log-file=%s" % self.path("log/munged.log")], "munged")
        self.wait_for(lambda: os.path.exists(munge_socket), "munged", "munged.log")
        self.launch([find_program("slurmctld"), "-D", "-i", "-f", conf], "slurmctld")
        self.launch([find_program("slurmd"), "-D", "-N", "localhost", "-f", conf], "slurmd")
        self.wait_for(self.node_is_idle, "slurmd", "slurmd.log")

    def launch(self, arguments, name):
        log = open(self.path("log/%s.out" % name), "wb")
        self.processes.append(subprocess.Popen(arguments, env=self.env, stdin=subprocess.DEVNULL,
                                               stdout=log, stderr=subprocess.STDOUT,
                                               start_new_session=True,
                                               preexec_fn=die_with_parent))
        log.close()

    def node_is_idle(self):
        result = subprocess.run([find_program("sinfo"), "--noheader", "--format=%t"],
                                env=self.env, capture_output=True, text=True)
        return result.returncode == 0 and result.stdout.strip() in ("idle", "mix", "alloc")

    def wait_for(self, ready, name, log, seconds=60):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            for process in self.processes:
                if process.poll() is not None:
                    raise ClusterError("%s ended at once (status %s): %s"
                                       % (process.args[0], process.returncode,
                                          self.tail(log) or self.tail(name + ".out")))
            if ready():
                return
            time.sleep(0.2)
        raise ClusterError("%s did not become ready in %d s: %s"
                           % (name, seconds, self.tail(log)))

    def tail(self, name):
        try:
            with open(self.path("log/" + name), errors="replace") as f:
                return "".join(f.readlines()[-8:])
        except OSError:
            return ""

    def marked_processes(self):
        """The processes of this cluster: its daemons, and the jobs they started."""
        found = []
        marker = ("%s=%s" % (self.MARKER, self.folder)).encode()
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) == os.getpid():
                continue
            try:
                with open("/proc/%s/environ" % entry, "rb") as f:
                    if marker in f.read().split(b"\0"):
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def stop(self):
        if self.folder is None:
            return
        if self.env is not None and self.processes:
            subprocess.run([find_program("scancel"), "--full", "--user=root"], env=self.env,
                           capture_output=True, timeout=30)
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        deadline = time.monotonic() + 15
        for process in self.processes:
            try:
                process.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        # Job steps are not the daemons' children: they are found by their marker.
        for _ in range(50):
            left = self.marked_processes()
            if not left:
                break
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
            time.sleep(0.1)
        self.processes = []
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder = None
