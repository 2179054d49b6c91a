#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Counting speed and memory of tallywick-count, printed as ratios.

Speed: a generated corpus is counted with --jobs 1 and with the default jobs
setting, and each time is divided by the time that running pdftotext on every
file in turn takes. Goals: --jobs 1 within 1.10, the default at most 0.60 on a
two-core machine.

Memory: the counter's peak resident size on one small PDF and on one large
PDF; the ratio should stay near 1, since text is read line by line.

Cache: a count of the unchanged corpus again, through the count cache, divided
by the first count that filled it. Goal: at most 0.05.

Streaming: with a small file first, how far into the run the first JSON
record arrives. Goal: before 15% of the run.

Every run but the cache's is made with --no-cache, and every one with a cache
folder of its own, so that the user's cache is never touched.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def best_of(runs, action):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return min(times)


def extract_each(files, scratch):
    for index, path in enumerate(files):
        out = os.path.join(scratch, "%d.txt" % index)
        subprocess.run(["pdftotext", "-enc", "Latin1", "-eol", "dos", path, out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.unlink(out) if os.path.exists(out) else None


def count(counter, folder, jobs=None, cache=False):
    arguments = [counter, "--format", "json"]
    if jobs:
        arguments += ["--jobs", str(jobs)]
    if not cache:
        arguments.append("--no-cache")
    subprocess.run(arguments + [folder], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def timed(action):
    start = time.perf_counter()
    action()
    return time.perf_counter() - start


def first_record_share(counter, paths):
    """When the first JSON line arrived, as a share of the whole run."""
    start = time.perf_counter()
    process = subprocess.Popen([counter, "--format", "json", "--jobs", "1", "--no-cache"]
                               + paths, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    process.stdout.readline()
    first = time.perf_counter() - start
    process.stdout.read()
    process.wait()
    return first / (time.perf_counter() - start)


def peak_memory_kib(arguments):
    """The peak resident size of the process itself, not of its children."""
    process = subprocess.Popen(arguments + ["--no-cache"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    peak = 0
    status = "/proc/%d/status" % process.pid
    while process.poll() is None:
        try:
            with open(status) as handle:
                for line in handle:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except (FileNotFoundError, ProcessLookupError, ValueError):
            pass
        time.sleep(0.005)
    return peak


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--count", type=int, default=200)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--big-pages", type=int, default=3000)
    options = parser.parse_args()

    counter = os.path.join(os.path.abspath(options.build), "tallywick-count")
    if not os.access(counter, os.X_OK):
        sys.exit("Build first: %s is missing (run make)." % counter)

    work = tempfile.mkdtemp(prefix="tallywick-bench-")
    os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
    try:
        corpus = os.path.join(work, "corpus")
        print("Generating %d PDFs and one of %d pages..." % (options.count, options.big_pages))
        subprocess.run([sys.executable, os.path.join(ROOT, "fixtures", "makepdf.py"), "corpus",
                        corpus, "--count", str(options.count), "--big-pages",
                        str(options.big_pages)], check=True)
        big = os.path.join(corpus, "big.pdf")
        small_dir = os.path.join(work, "small")
        big_dir = os.path.join(work, "big")
        os.makedirs(small_dir)
        os.makedirs(big_dir)
        os.rename(big, os.path.join(big_dir, "big.pdf"))
        files = sorted(os.path.join(corpus, name) for name in os.listdir(corpus))
        shutil.copy(files[0], small_dir)
        scratch = os.path.join(work, "scratch")
        os.makedirs(scratch)

        # One warm-up pass so that every run finds the files in the page cache.
        extract_each(files, scratch)
        baseline = best_of(options.runs, lambda: extract_each(files, scratch))
        one_job = best_of(options.runs, lambda: count(counter, corpus, 1))
        default_jobs = best_of(options.runs, lambda: count(counter, corpus))

        os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache-filled")
        filling = timed(lambda: count(counter, corpus, cache=True))
        again = best_of(options.runs, lambda: count(counter, corpus, cache=True))
        os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
        small_first = sorted(files, key=os.path.getsize)[:1] + [
            path for path in files if path != sorted(files, key=os.path.getsize)[0]]
        first_share = min(first_record_share(counter, small_first) for _ in range(options.runs))

        print()
        print("files                          %d" % len(files))
        print("cores                          %d" % os.cpu_count())
        print("pdftotext, one file at a time  %.2f s" % baseline)
        print("tallywick-count --jobs 1       %.2f s   ratio %.2f (goal <= 1.10)"
              % (one_job, one_job / baseline))
        print("tallywick-count (default jobs) %.2f s   ratio %.2f (goal <= 0.60)"
              % (default_jobs, default_jobs / baseline))
        print("first count, filling the cache %.2f s" % filling)
        print("again, unchanged, from it      %.2f s   ratio %.2f (goal <= 0.05)"
              % (again, again / filling))
        print("first JSON record, small first  at %.0f%% of the run (goal < 15%%)"
              % (100 * first_share))

        small_peak = peak_memory_kib([counter, small_dir])
        big_peak = peak_memory_kib([counter, big_dir])
        big_size = os.path.getsize(os.path.join(big_dir, "big.pdf"))
        small_size = os.path.getsize(os.path.join(small_dir, os.listdir(small_dir)[0]))
        print()
        print("peak memory, %7d-byte PDF     %6d KiB" % (small_size, small_peak))
        print("peak memory, %7d-byte PDF     %6d KiB   ratio %.2f (goal: near 1)"
              % (big_size, big_peak, big_peak / max(small_peak, 1)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
