#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tallywick-slurm on a real one-node Slurm cluster that the test starts.

- A tree of a few hundred PDFs is counted in several shards as a job array
  and merged; the report equals one count's, byte for byte.
- A task killed mid-way (kill -9 of its tallywick-count), then the run
  resumed: only that shard is submitted again, the files it had counted come
  from the cache, and the report is the same.

Every daemon is stopped and the temporary folder removed, also on failure.
Skipped (status 77) where a cluster cannot be started: not root, Slurm or
munge not installed, or the daemons do not come up.
"""

import argparse
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(SOURCE, "fixtures"))

import makepdf  # noqa: E402
from slurmcluster import ClusterError, SlurmCluster  # noqa: E402

SKIP = 77
FILES = 300
SHARDS = 5


def make_tree(root):
    """FILES small PDFs of different text in a few folders; every 37th is a scan."""
    for n in range(FILES):
        folder = os.path.join(root, "box-%d" % (n % 4), "shelf-%d" % (n % 3))
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "doc-%03d.pdf" % n)
        if n % 37 == 5:
            makepdf.write_pdf(path, makepdf.image_pages(1))
        else:
            makepdf.write_pdf(path, makepdf.text_pages(
                ["Document %d of the archive|with %d words more" % (n, n % 11)]))


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def wait_until(condition, what, seconds=120):
    """Polls for a state that the jobs reach; a limit only so a broken run ends."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("gave up waiting for %s" % what)


def counter_of_shard(cluster, shard, shards):
    """The pid of the tallywick-count that counts `shard`, in this cluster's jobs."""
    wanted = ("--shard\0%d/%d\0" % (shard, shards)).encode()
    for pid in cluster.marked_processes():
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                command = f.read()
        except OSError:
            continue
        if command.split(b"\0")[0].endswith(b"/tallywick-count") and wanted in command:
            return pid
    return None


def cached_files(cache):
    """The files the count cache in `cache` knows, as (device, inode)."""
    database = os.path.join(cache, "counts.sqlite")
    if not os.path.exists(database):
        return set()
    try:
        with sqlite3.connect(database, timeout=5) as db:
            return set(db.execute("SELECT device, inode FROM statuses").fetchall())
    except sqlite3.Error:
        return set()


def slurm_run(program, arguments, env, cwd):
    return subprocess.run([program] + arguments, env=env, cwd=cwd, capture_output=True)


def test_sharded_count(cluster, build, work, env):
    # Written to a file, as the merge writes its report.
    single = subprocess.run([os.path.join(build, "tallywick-count"), "--no-cache", "--total",
                             "--format=csv", "-o", "single.csv", "tree"],
                            cwd=work, env=env, capture_output=True)
    check(single.returncode == 1, "the single count should find the scans unreadable")
    expected = read(os.path.join(work, "single.csv"))
    result = slurm_run(os.path.join(build, "tallywick-slurm"),
                       ["--wait", "--shards", str(SHARDS), "--at-once", "3",
                        "--cpus-per-task", "1", "--total", "-o", "report.csv", "tree"],
                       env, work)
    check(result.returncode == 1 and b"some files could not be read" in result.stderr,
          "tallywick-slurm: %r" % result.stderr)
    check(read(os.path.join(work, "report.csv")) == expected,
          "the merged report differs from the single count's")
    parts = sorted(os.listdir(os.path.join(work, "report.csv.run")))
    check(["part-%d.jsonl" % k for k in range(SHARDS)] == [p for p in parts if "part" in p],
          "parts: %r" % parts)
    # Everything there: nothing is submitted again but the merge.
    again = slurm_run(os.path.join(build, "tallywick-slurm"),
                      ["--wait", "--shards", str(SHARDS), "--at-once", "3", "--cpus-per-task",
                       "1", "--total", "-o", "report.csv", "tree"], env, work)
    check(b"0 of %d shards to count" % SHARDS in again.stderr, "again: %r" % again.stderr)
    check(read(os.path.join(work, "report.csv")) == expected, "the report changed")
    return expected


def test_killed_task_resumes(cluster, build, work, env, expected):
    # tallywick-count and the script beside a worker that hangs on one file
    # of shard 0 and notes every file it reads. Two shards, so that shard 0
    # has sent a batch of results to the cache before the file it hangs on.
    shards = 2
    bin_folder = os.path.join(work, "bin")
    os.mkdir(bin_folder)
    for program in ("tallywick-count", "tallywick-slurm"):
        shutil.copy2(os.path.join(build, program), bin_folder)
    os.symlink(os.path.join(build, "tests", "testsupport", "fakeworker"),
               os.path.join(bin_folder, "tallywick-worker"))
    listed = subprocess.run([os.path.join(build, "tallywick-count"), "--list", "tree"], cwd=work,
                            env=env, capture_output=True, check=True).stdout.decode().split("\n")
    shard_files = listed[:-1][0::shards]
    hang_on = os.path.basename(shard_files[140])
    cache = os.path.join(work, "node", "tallywick-cache-%d" % os.getuid())
    first_env = dict(env)
    first_env["TMPDIR"] = os.path.join(work, "node")
    first_env["FAKEWORKER_HANG_ON"] = hang_on
    first_env["FAKEWORKER_LOG"] = os.path.join(work, "first.log")
    arguments = ["--wait", "--shards", str(shards), "--at-once", "1", "--jobs", "1",
                 "--timeout", "600", "--total", "-o", "killed.csv", "tree"]
    first = subprocess.Popen([os.path.join(bin_folder, "tallywick-slurm")] + arguments,
                             env=first_env, cwd=work, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
    try:
        pid = wait_until(lambda: counter_of_shard(cluster, 0, shards), "shard 0 to start")

        def reached_the_hang():
            try:
                return hang_on.encode() in read(first_env["FAKEWORKER_LOG"])
            except OSError:
                return False

        wait_until(reached_the_hang, "shard 0 to reach the file it hangs on")
        wait_until(lambda: len(cached_files(cache)) >= 128, "shard 0 to fill the cache")
        cached = cached_files(cache)
        os.kill(pid, signal.SIGKILL)
        _, err = first.communicate(timeout=180)
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
    check(first.returncode == 1 and b"did not write the report" in err, "first: %r" % err)
    run_folder = os.path.join(work, "killed.csv.run")
    check(not os.path.exists(os.path.join(run_folder, "part-0.jsonl")), "shard 0 wrote its part")
    check(os.path.exists(os.path.join(run_folder, "part-1.jsonl")), "shard 1 wrote no part")
    check(not os.path.exists(os.path.join(work, "killed.csv")), "a report was written")

    resume_env = dict(env)
    resume_env["TMPDIR"] = first_env["TMPDIR"]
    resume_env["FAKEWORKER_LOG"] = os.path.join(work, "resumed.log")
    resumed = slurm_run(os.path.join(bin_folder, "tallywick-slurm"), arguments, resume_env, work)
    check(b"1 of %d shards to count" % shards in resumed.stderr, "resumed: %r" % resumed.stderr)
    check(read(os.path.join(work, "killed.csv")) == expected,
          "the resumed report differs from the single count's")
    # Shard 0 alone was counted again, and what it had counted came from the cache.
    read_again = sorted(os.path.relpath(p, work)
                        for p in read(resume_env["FAKEWORKER_LOG"]).decode().split())

    def identity(path):
        info = os.stat(os.path.join(work, path))
        return (info.st_dev, info.st_ino)

    not_cached = sorted(f for f in shard_files if identity(f) not in cached)
    check(read_again == not_cached, "read again: %r, expected %r" % (read_again, not_cached))
    check(len(not_cached) <= len(shard_files) - 128, "too few files came from the cache")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    build = os.path.abspath(parser.parse_args().build)
    # A stop from outside (ctest's time limit, Ctrl+C) still stops the cluster.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(number, lambda *_: sys.exit(1))
    reason = SlurmCluster.unavailable()
    if reason:
        print("SKIP: %s" % reason)
        return SKIP
    work = tempfile.mkdtemp(prefix="test_slurm-")
    try:
        env = dict(os.environ)
        os.mkdir(os.path.join(work, "tmp"))
        env["TMPDIR"] = os.path.join(work, "tmp")
        env["XDG_CACHE_HOME"] = os.path.join(work, "cache")
        make_tree(os.path.join(work, "tree"))
        try:
            cluster = SlurmCluster(parent=work)
            cluster.__enter__()
        except ClusterError as error:
            print("SKIP: the Slurm daemons did not start: %s" % error)
            return SKIP
        try:
            env.update({k: v for k, v in cluster.env.items()
                        if k in ("SLURM_CONF", SlurmCluster.MARKER)})
            expected = test_sharded_count(cluster, build, work, env)
            print("PASS: %d files in %d shards merge to the single count's report"
                  % (FILES, SHARDS))
            test_killed_task_resumes(cluster, build, work, env, expected)
            print("PASS: a killed task, resumed, gives the same report from the cache")
        finally:
            cluster.stop()
        # The tasks' count cache, on the node's disk, and nothing else.
        left = os.listdir(env["TMPDIR"])
        check(left == ["tallywick-cache-%d" % os.getuid()], "left in TMPDIR: %r" % left)
        return 0
    except AssertionError as error:
        print("FAIL: %s" % error)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
