#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Counting speed and memory of tallywick-count, printed as ratios.

Speed: each case is counted with --jobs 1 and with the default jobs setting,
and each time is divided by the time that running `pdftotext -enc UTF-8 -eol
dos` on every file in turn takes. The cases use real PDFs from /usr/share/doc:

  mixed  40 PDFs of mixed size, one of them about 2,400 pages long (made by
         joining manuals with qpdf); goals: --jobs 1 at most 1.00, the
         default at most 0.55 on a two-core machine
  split  291 one-page PDFs split from a manual with qpdf --split-pages;
         goals: --jobs 1 at most 0.50, the default at most 0.30

Memory: the peak resident size of the whole run (the counter and its
workers) on text bombs, small PDFs whose pages repeat one block of text: one
of 10 MB of text and one of 100 MB. The text is never held, so ten times the
text should leave the peak near where it was (ratio near 1).

Hostile: a run with --timeout 20 on the hostile set that makepdf.py writes
(an error flood, a text bomb of 2.7 GB of text, deep nesting, an empty and a
truncated file, a FIFO and a good letter). Goals: the whole run's peak
resident size under 400 MB, its private folder under 20 MB at its largest,
and the text bomb alone ends within 60 s as "damaged". A bomb of nested
graphics states (q ... Q), beyond the set, shows what one worker may take.

The resident size of a run is the sum over the counter and every process
below it, sampled every 20 ms (a spike between two samples can be missed),
and at least the largest peak of any one of them, as the kernel keeps it.
Each process's own peak (VmHWM) is also kept, and their sum, which no
moment of the run can exceed, is printed beside it.

Repetitions: the mixed case counted with --repetitions (every sentence cut
and hashed), with the default jobs, divided by the plain count. Goal: at
most 1.15.

Cache: a count of the mixed case's 40 real PDFs again, unchanged, through
the count cache, divided by the first count that filled it. Goal: at most
0.05. The same for a generated corpus of small PDFs, whose first count is so
quick that the program's own start weighs more, is printed beside it.

Small files: 20,000 one-page PDFs, each of content of its own. A first
count through an empty count cache, which stores every result, divided by a
count with --no-cache: goal at most 1.10. A second count of the unchanged
files from the filled cache, divided by the first: goal at most 0.05.

Streaming: with a small file first, how far into the run the first JSON
record arrives. Goal: before 15% of the run.

OCR: image-only copies of real text PDFs, made as a scanner would make them
(pdftoppm -r 300 in grey, img2pdf), read with --ocr. Speed: pages a second
on a long clean scan of an English manual, with --jobs 1 and with both
cores; goals: at least 0.3 a core, 0.6 with two. Accuracy: the words OCR
finds against the words of the text layer it was made from, for that manual
and for a page of prose in English, German and Russian (bench/prose, set as
text PDFs by the prosepdf program); goals: within 3% for English, within 5%
for German and Russian. Run it with --cases mixed,ocr to see that finding
pages without text leaves the mixed case's speed where it was.

`make bench` installs texlive-latex-base-doc, whose manuals are enough
real PDFs for the mixed and split cases; more documentation packages give a
broader mix.

Slurm: tallywick-slurm with 8 shards over 2,000 small PDFs on a one-node
Slurm cluster that the bench starts (as tests/cli/test_slurm.py does; needs
root), from the listing to the merged report, the scheduler's own work
included, divided by one tallywick-count of the same files. Goal: at most
1.25.

Merge: --merge of 8 generated parts holding 1,000,000 records in all, into
CSV with totals and into a table (read twice). Goals: at most 10 s and
200 MB.

List: --list of a generated tree of 200,000 files in 200 folders, divided
by `find -name '*.pdf'` on the same tree. Goal: at most 1.5.

Every run but the cache's is made with --no-cache, and every one with a cache
folder of its own, so that the user's cache is never touched.
"""
import argparse
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DOCS = "/usr/share/doc"


def best_of(runs, action):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return min(times)


def extract_each(files, scratch):
    out = os.path.join(scratch, "out.txt")
    for path in files:
        subprocess.run(["pdftotext", "-enc", "UTF-8", "-eol", "dos", path, out],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if os.path.exists(out):
        os.unlink(out)


def count(counter, folder, jobs=None, cache=False, extra=()):
    arguments = [counter, "--format", "json"] + list(extra)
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


def status_kib(pid, field):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_tree(root):
    """`root` and every process below it."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name, "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except (OSError, IndexError):
            continue
        children.setdefault(int(fields[1]), []).append(int(name))
    tree, pending = [], [root]
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending += children.get(pid, [])
    return tree


def folder_bytes(folder):
    total = 0
    for parent, _, names in os.walk(folder):
        for name in names:
            try:
                total += os.lstat(os.path.join(parent, name)).st_size
            except OSError:
                pass
    return total


class Watched:
    """A run whose process tree and temporary folder are sampled until it
    ends: the peak of the summed resident sizes, the sum of each process's
    own peak, the largest size of the folder, the wall time and the output."""

    def __init__(self, arguments, temporary=None):
        env = dict(os.environ)
        if temporary:
            env["TMPDIR"] = temporary
        start = time.perf_counter()
        process = subprocess.Popen(arguments, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, env=env)
        output = []
        reader = threading.Thread(target=lambda: output.append(process.stdout.read()))
        reader.start()
        own_peaks = {}
        self.peak_kib = self.folder_peak = 0
        while True:
            done, status, usage = os.wait4(process.pid, os.WNOHANG)
            if done:
                break
            total = 0
            for pid in process_tree(process.pid):
                total += status_kib(pid, "VmRSS")
                own_peaks[pid] = max(own_peaks.get(pid, 0), status_kib(pid, "VmHWM"))
            self.peak_kib = max(self.peak_kib, total)
            if temporary:
                self.folder_peak = max(self.folder_peak, folder_bytes(temporary))
            time.sleep(0.02)
        process.returncode = os.waitstatus_to_exitcode(status)
        reader.join()
        self.seconds = time.perf_counter() - start
        # The largest single process, as the kernel kept it, is a floor for
        # a run too short to be sampled.
        self.peak_kib = max(self.peak_kib, usage.ru_maxrss)
        self.own_peaks_kib = max(sum(own_peaks.values()), usage.ru_maxrss)
        self.output = output[0] if output else b""
        self.returncode = process.returncode

    def rows(self):
        return [json.loads(line) for line in self.output.splitlines() if line.strip()]


def peak_memory_kib(arguments):
    """The peak resident size of the run, the counter and its workers."""
    return Watched(arguments + ["--no-cache"]).peak_kib


def hostile(counter, work):
    makepdf = os.path.join(ROOT, "fixtures", "makepdf.py")
    folder = os.path.join(work, "hostile")
    os.makedirs(folder)

    def make(kind, name, *options):
        path = os.path.join(folder, name)
        subprocess.run([sys.executable, makepdf, kind, path] + list(options), check=True)
        return path

    make("flood", "flood.pdf")
    bomb = make("bomb", "bomb.pdf", "--pages", "4400", "--repeats", "200")
    make("nesting", "nesting.pdf")
    make("empty", "empty.pdf")
    make("truncated", "truncated.pdf")
    make("letter", "good.pdf")
    os.mkfifo(os.path.join(folder, "x.pdf"))
    temporary = os.path.join(work, "hostile-tmp")
    os.makedirs(temporary)
    arguments = [counter, "--no-cache", "--timeout", "20", "--format", "json"]
    run = Watched(arguments + [folder], temporary)
    print("hostile: %d files, --timeout 20, default jobs: %.1f s" % (len(run.rows()), run.seconds))
    for row in run.rows():
        print("         %-14s %-8s pages %d, words %d"
              % (row["file"], row["unreadable"] or "read", row["pages"], row["words"]))
    print("         peak memory %6.1f MB (goal < 400 MB); each process's own peak, "
          "summed: %.1f MB" % (run.peak_kib / 1024, run.own_peaks_kib / 1024))
    print("         private folder at its largest %.1f KB (goal < 20 MB); left behind: %d"
          % (run.folder_peak / 1000, len(os.listdir(temporary))))
    alone = Watched(arguments + [bomb], temporary)
    verdict = alone.rows()[0]["unreadable"] if alone.rows() else "no row"
    print("         the text bomb alone: %.1f s, %s (goal: within 60 s, damaged); "
          "peak memory %.1f MB" % (alone.seconds, verdict, alone.peak_kib / 1024))
    saves = make("nesting", "saves.pdf", "--depth", "10", "--saves", "3000000")
    nested = Watched(arguments + [saves], temporary)
    verdict = nested.rows()[0]["unreadable"] if nested.rows() else "no row"
    print("         beyond the set, %d-byte file of 3,000,000 nested graphics states: "
          "%.1f s, %s, peak memory %.1f MB"
          % (os.path.getsize(saves), nested.seconds, verdict, nested.peak_kib / 1024))


def page_count(path):
    try:
        info = subprocess.run(["pdfinfo", path], capture_output=True, timeout=60)
    except subprocess.TimeoutExpired:
        return 0
    if info.returncode != 0:
        return 0
    for line in info.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("Pages:"):
            return int(line.split()[1])
    return 0


def real_pdfs():
    """(path, size, pages) of every PDF under /usr/share/doc that opens
    without a password, in path order."""
    found = []
    for folder, _, names in os.walk(DOCS):
        for name in sorted(names):
            if name.lower().endswith(".pdf"):
                path = os.path.join(folder, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    pages = page_count(path)
                    if pages:
                        found.append((path, os.path.getsize(path), pages))
    found.sort()
    return found


def make_mixed(pdfs, folder, others=39, big_pages=2400):
    """`others` PDFs spread evenly over the sizes, and one of `big_pages`
    pages joined from the longest manuals."""
    os.makedirs(folder)
    by_size = sorted(pdfs, key=lambda pdf: pdf[1])
    step = len(by_size) / others
    for i in range(others):
        path = by_size[int(i * step)][0]
        shutil.copy(path, os.path.join(folder, "%02d-%s" % (i, os.path.basename(path))))
    pages = []
    wanted = big_pages
    for path, _, count_ in sorted(pdfs, key=lambda pdf: -pdf[2]):
        if wanted <= 0:
            break
        take = min(count_, wanted)
        pages += [path, "1-%d" % take]
        wanted -= take
    subprocess.run(["qpdf", "--empty", "--pages"] + pages +
                   ["--", os.path.join(folder, "99-big.pdf")], check=True,
                   stderr=subprocess.DEVNULL)
    return big_pages - max(wanted, 0)


def make_split(pdfs, folder, count_=291):
    """`count_` one-page PDFs split from the first manual that has enough."""
    manual = next((path for path, _, pages in pdfs if pages >= count_), None)
    if not manual:
        return None
    split = folder + "-all"
    os.makedirs(split)
    subprocess.run(["qpdf", "--split-pages", manual, os.path.join(split, "page-%d.pdf")],
                   check=True, stderr=subprocess.DEVNULL)
    os.makedirs(folder)
    for name in sorted(os.listdir(split))[:count_]:
        os.rename(os.path.join(split, name), os.path.join(folder, name))
    shutil.rmtree(split)
    return manual


def make_small(folder, count_):
    """`count_` one-page PDFs, each of content of its own: a letter with a
    numbered comment after its end, which the reader passes over."""
    os.makedirs(folder)
    base = os.path.join(folder, "base.pdf")
    subprocess.run([sys.executable, os.path.join(ROOT, "fixtures", "makepdf.py"), "text", base,
                    "--page", "Dear Ann, the figures for the third quarter are enclosed."],
                   check=True)
    with open(base, "rb") as source:
        letter = source.read()
    os.unlink(base)
    for n in range(count_):
        with open(os.path.join(folder, "small-%05d.pdf" % n), "wb") as out:
            out.write(letter + b"%% copy %08d\n" % n)


def small_files(counter, work, runs, count_):
    # Other work on the machine slows the counts unevenly: the load before
    # the runs says how far to trust the ratios.
    load = os.getloadavg()[0]
    folder = os.path.join(work, "small")
    make_small(folder, count_)
    # Status data stand for a file's content only once they are two seconds
    # old; a second count of younger files reads them again.
    time.sleep(2.5)
    count(counter, folder)  # the files into the page cache
    plain, first, second = [], [], []
    for run in range(runs):
        plain.append(timed(lambda: count(counter, folder)))
        os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache-small-%d" % run)
        first.append(timed(lambda: count(counter, folder, cache=True)))
        second.append(timed(lambda: count(counter, folder, cache=True)))
        os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
    plain, first, second = min(plain), min(first), min(second)
    print("small: %d one-page PDFs, --no-cache %.2f s (load average before: %.2f)"
          % (count_, plain, load))
    print("       first count, filling the cache %.2f s   ratio %.2f (goal <= 1.10)"
          % (first, first / plain))
    print("       second count, from the cache   %.2f s   ratio %.3f (goal <= 0.05)"
          % (second, second / first))
    shutil.rmtree(folder, ignore_errors=True)


def scan_of(pdf, first, last, out, work):
    """An image-only copy of pages `first` to `last` of `pdf`, as a scanner
    would make it: drawn at 300 dpi in grey, each picture made a page."""
    prefix = os.path.join(work, "scan-page")
    subprocess.run(["pdftoppm", "-r", "300", "-gray", "-f", str(first), "-l", str(last), pdf,
                    prefix], check=True)
    pictures = sorted(os.path.join(work, name) for name in os.listdir(work)
                      if name.startswith("scan-page"))
    # A PGM file does not say its resolution; a scanner's picture does.
    subprocess.run(["img2pdf", "--imgsize", "300dpi"] + pictures + ["-o", out], check=True)
    for picture in pictures:
        os.unlink(picture)


def json_count(counter, pdf, ocr=None, jobs=None):
    arguments = [counter, "--format", "json", "--no-cache"]
    if ocr:
        arguments.append("--ocr=" + ocr)
    if jobs:
        arguments += ["--jobs", str(jobs)]
    out = subprocess.run(arguments + [pdf], capture_output=True).stdout
    return json.loads(out.splitlines()[0])


def ocr_case(counter, build, work, runs, scan_pages):
    folder = os.path.join(work, "ocr")
    os.makedirs(folder)
    english = [(path, pages) for path, _, pages in real_pdfs()
               if pages >= scan_pages and "latex" in path.lower()]
    english = english or [(path, pages) for path, _, pages in real_pdfs() if pages >= scan_pages]
    if not english:
        print("ocr: no manual of %d pages or more under %s" % (scan_pages, DOCS))
        return
    manual = english[0][0]
    original = os.path.join(folder, "manual.pdf")
    subprocess.run(["qpdf", "--empty", "--pages", manual, "1-%d" % scan_pages, "--", original],
                   check=True, stderr=subprocess.DEVNULL)
    scan = os.path.join(folder, "manual-scan.pdf")
    scan_of(original, 1, scan_pages, scan, folder)

    # The processor time the run's processes took tells the pages a core
    # reads even on a machine busy with other work.
    def processor_seconds():
        usage = resource.getrusage(resource.RUSAGE_CHILDREN)
        return usage.ru_utime + usage.ru_stime

    one, both, cpu = [], [], []
    for _ in range(runs):
        before = processor_seconds()
        one.append(timed(lambda: json_count(counter, scan, "eng", 1)))
        cpu.append(processor_seconds() - before)
        both.append(timed(lambda: json_count(counter, scan, "eng")))
    one, both, cpu = min(one), min(both), min(cpu)
    print("ocr: a scan of the first %d pages of %s, --ocr=eng" % (scan_pages, manual))
    print("     --jobs 1          %6.1f s  %.2f pages/s (goal >= 0.30 a core); "
          "%.2f pages a processor second" % (one, scan_pages / one, scan_pages / cpu))
    print("     default jobs      %6.1f s  %.2f pages/s (goal >= 0.60 on two cores)"
          % (both, scan_pages / both))

    prosepdf = os.path.join(build, "prosepdf")
    cases = [("English manual", original, scan, "eng", 3)]
    for language, name, goal in [("eng", "en", 3), ("deu", "de", 5), ("rus", "ru", 5)]:
        text = os.path.join(folder, name + ".pdf")
        environment = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        subprocess.run([prosepdf, os.path.join(HERE, "prose", name + ".txt"), text],
                       check=True, env=environment)
        scanned = os.path.join(folder, name + "-scan.pdf")
        scan_of(text, 1, page_count(text), scanned, folder)
        cases.append(("%s prose" % {"en": "English", "de": "German", "ru": "Russian"}[name],
                      text, scanned, language, goal))
    print("     accuracy: words by OCR against the words of the text layer")
    for title, text, scanned, language, goal in cases:
        layer = json_count(counter, text)["words"]
        read = json_count(counter, scanned, language)
        off = 100.0 * (read["words"] - layer) / layer
        print("     %-15s %-4s text layer %6d  OCR %6d (%d pages)  %+5.1f%% (goal within %d%%)"
              % (title, language, layer, read["words"], read["ocrPages"], off, goal))
    shutil.rmtree(folder, ignore_errors=True)


def speed(counter, name, folder, runs, goals):
    files = sorted(os.path.join(folder, f) for f in os.listdir(folder))
    scratch = tempfile.mkdtemp(prefix="tallywick-bench-out-")
    try:
        # One warm-up pass so that every run finds the files in the page
        # cache. Other work on the machine disturbs single timings, so the
        # three are taken in turns and the best of each counts.
        extract_each(files, scratch)
        baseline, one_job, default_jobs = [], [], []
        for _ in range(runs):
            baseline.append(timed(lambda: extract_each(files, scratch)))
            one_job.append(timed(lambda: count(counter, folder, 1)))
            default_jobs.append(timed(lambda: count(counter, folder)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    baseline, one_job, default_jobs = min(baseline), min(one_job), min(default_jobs)
    print("%-6s %4d files  pdftotext one at a time %7.2f s" % (name, len(files), baseline))
    print("       tallywick-count --jobs 1        %7.2f s   ratio %.2f (goal <= %.2f)"
          % (one_job, one_job / baseline, goals[0]))
    print("       tallywick-count (default jobs)  %7.2f s   ratio %.2f (goal <= %.2f)"
          % (default_jobs, default_jobs / baseline, goals[1]))


def slurm_overhead(counter, work, runs, shards=8, files=2000):
    sys.path.insert(0, os.path.join(ROOT, "tests", "cli"))
    from slurmcluster import ClusterError, SlurmCluster
    reason = SlurmCluster.unavailable()
    if reason:
        print("slurm: skipped: %s" % reason)
        return
    folder = os.path.join(work, "slurm-small")
    make_small(folder, files)
    script = os.path.join(os.path.dirname(counter), "tallywick-slurm")
    try:
        with SlurmCluster(parent=work) as cluster:
            env = dict(os.environ)
            env.update({key: cluster.env[key] for key in ("SLURM_CONF", SlurmCluster.MARKER)})
            count(counter, folder)  # the files into the page cache
            single = best_of(runs, lambda: count(counter, folder))
            times = []
            for run in range(runs):
                report = os.path.join(work, "slurm-%d" % run, "report.json")
                os.makedirs(os.path.dirname(report))
                start = time.perf_counter()
                result = subprocess.run([script, "--wait", "--shards", str(shards), "--no-cache",
                                         "-o", report, folder], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                times.append(time.perf_counter() - start)
                if result.returncode != 0:
                    print("slurm: tallywick-slurm failed: %s" % result.stderr.decode().strip())
                    return
            sharded = min(times)
    except ClusterError as error:
        print("slurm: skipped: the Slurm daemons did not start: %s" % error)
        return
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("slurm: %d small PDFs, one tallywick-count %.2f s" % (files, single))
    print("       tallywick-slurm, %d shards, listing to report %.2f s   ratio %.2f "
          "(goal <= 1.25)" % (shards, sharded, sharded / single))


def write_parts(folder, records, shards, version):
    """Parts as --shard writes them, of a list of `records` generated files,
    as if by tallywick-count `version`."""
    os.makedirs(folder)
    options = {"measures": ["pages", "words", "characters", "charactersWithSpaces",
                            "paragraphs", "lines"], "password": False, "timeout": 0}
    paths = []
    for shard in range(shards):
        path = os.path.join(folder, "part-%d.jsonl" % shard)
        with open(path, "w") as out:
            header = {"files": records, "fingerprint": "sha256:" + "0" * 64,
                      "options": options, "shard": shard, "shards": shards,
                      "version": version}
            out.write(json.dumps(header, separators=(",", ":")) + "\n")
            for index in range(shard, records, shards):
                name = "archive/box-%03d/document-%07d.pdf" % (index % 500, index)
                pages = 1 + index % 40
                words = pages * 350 + index % 97
                out.write('{"index":%d,"name":"%s","path":"/srv/%s","file":"document-%07d.pdf",'
                          '"pages":%d,"words":%d,"characters":%d,"charactersWithSpaces":%d,'
                          '"paragraphs":%d,"lines":%d,"unreadable":null}\n'
                          % (index, name, name, index, pages, words, words * 5, words * 6,
                             pages * 9, pages * 40))
        paths.append(path)
    return paths


def merge_at_scale(counter, work, records=1000000, shards=8):
    version = subprocess.run([counter, "--version"], capture_output=True,
                             text=True).stdout.split()[1]
    folder = os.path.join(work, "parts")
    parts = write_parts(folder, records, shards, version)
    size = sum(os.path.getsize(path) for path in parts)
    print("merge: %d records in %d parts (%.0f MB)" % (records, shards, size / 1e6))
    for name, output in (("csv with totals", "merged.csv"), ("json with totals", "merged.json"),
                         ("table", "merged.txt")):
        target = os.path.join(work, output)
        run = Watched([counter, "--merge", "--total", "-o", target] + parts)
        if run.returncode != 0:
            print("       %s: --merge failed with %d" % (name, run.returncode))
        print("       %-16s %6.2f s (goal <= 10 s)  peak %6.1f MB (goal <= 200 MB)"
              % (name, run.seconds, run.own_peaks_kib / 1024))
        os.unlink(target)
    shutil.rmtree(folder, ignore_errors=True)


def list_speed(counter, work, runs, folders=200, per_folder=1000):
    tree = os.path.join(work, "listed")
    for f in range(folders):
        folder = os.path.join(tree, "box-%03d" % f, "shelf")
        os.makedirs(folder)
        for n in range(per_folder):
            open(os.path.join(folder, "document-%04d.pdf" % n), "wb").close()

    def run(arguments):
        subprocess.run(arguments, stdout=subprocess.DEVNULL, check=True)

    run(["find", tree, "-name", "*.pdf"])  # the folders into the kernel's caches
    found = best_of(runs * 2, lambda: run(["find", tree, "-name", "*.pdf"]))
    listed = best_of(runs * 2, lambda: run([counter, "--list", tree]))
    print("list: %d files in %d folders, find -name '*.pdf' %.3f s"
          % (folders * per_folder, folders, found))
    print("      tallywick-count --list %.3f s   ratio %.2f (goal <= 1.5)"
          % (listed, listed / found))
    shutil.rmtree(tree, ignore_errors=True)


def repetitions(counter, folder, runs):
    # Taken in turns, the best of each, as in speed().
    plain, repeated = [], []
    for _ in range(runs):
        plain.append(timed(lambda: count(counter, folder)))
        repeated.append(timed(lambda: count(counter, folder, extra=["--repetitions"])))
    plain, repeated = min(plain), min(repeated)
    print("       plain count %.2f s, with --repetitions %.2f s   ratio %.2f (goal <= 1.15)"
          % (plain, repeated, repeated / plain))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--runs", type=int, default=3,
                        help="runs of each timing, taken in turns; the fastest counts")
    parser.add_argument("--cases",
                        default="mixed,split,memory,cache,small,hostile,ocr,slurm,merge,list",
                        help="comma-separated, from mixed (which also times --repetitions), "
                             "split, memory, cache (which also times the streaming), small, "
                             "hostile, ocr, slurm, merge, list")
    parser.add_argument("--scan-pages", type=int, default=24,
                        help="pages of the long scan of the OCR case")
    parser.add_argument("--small", type=int, default=20000,
                        help="PDFs of the small-file case")
    parser.add_argument("--count", type=int, default=200,
                        help="PDFs of the generated corpus of the cache case")
    options = parser.parse_args()
    cases = options.cases.split(",")

    counter = os.path.join(os.path.abspath(options.build), "tallywick-count")
    if not os.access(counter, os.X_OK):
        sys.exit("Build first: %s is missing (run make)." % counter)

    work = tempfile.mkdtemp(prefix="tallywick-bench-")
    os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
    try:
        print("cores: %d" % os.cpu_count())
        if "mixed" in cases or "split" in cases:
            pdfs = real_pdfs()
            if len(pdfs) < 40:
                print("Too few PDFs under %s (%d) for the real cases." % (DOCS, len(pdfs)))
                cases = [case for case in cases if case in ("memory", "hostile")]
        if "mixed" in cases:
            folder = os.path.join(work, "mixed")
            pages = make_mixed(pdfs, folder)
            print("mixed: 39 PDFs from %s and one of %d pages" % (DOCS, pages))
            speed(counter, "mixed", folder, options.runs, (1.00, 0.55))
            repetitions(counter, folder, options.runs)
        if "split" in cases:
            folder = os.path.join(work, "split")
            manual = make_split(pdfs, folder)
            if manual:
                print("split: the first 291 pages of %s" % manual)
                speed(counter, "split", folder, options.runs, (0.50, 0.30))
            else:
                print("split: no manual of 291 pages or more under %s" % DOCS)
        if "memory" in cases:
            makepdf = os.path.join(ROOT, "fixtures", "makepdf.py")
            tiny = os.path.join(work, "tiny.pdf")
            subprocess.run([sys.executable, makepdf, "text", tiny, "--page", "Hello"],
                           check=True)
            print("memory: peak resident size of the run, the counter and its workers")
            print("        one-page PDF                        %7d KiB"
                  % peak_memory_kib([counter, tiny]))
            peaks = []
            for pages in (160, 1600):
                bomb = os.path.join(work, "bomb-%d.pdf" % pages)
                subprocess.run([sys.executable, makepdf, "bomb", bomb, "--pages", str(pages),
                                "--repeats", "20"], check=True)
                text = subprocess.run(["pdftotext", "-enc", "UTF-8", "-eol", "dos", "-l", "1",
                                       bomb, "-"], capture_output=True).stdout
                peaks.append(peak_memory_kib([counter, bomb]))
                print("        %6d-byte bomb, %4d MB of text   %7d KiB"
                      % (os.path.getsize(bomb), len(text) * pages // 1000000, peaks[-1]))
            print("        ten times the text: ratio %.2f (goal: near 1)" % (peaks[1] / peaks[0]))
        if "cache" in cases and "mixed" in cases:
            folder = os.path.join(work, "mixed")
            os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache-mixed")
            filling = timed(lambda: count(counter, folder, cache=True))
            again = best_of(options.runs, lambda: count(counter, folder, cache=True))
            os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
            print("cache: the 40 PDFs of the mixed case, first count filling the cache %.2f s"
                  % filling)
            print("       again, unchanged, from it  %.2f s   ratio %.3f (goal <= 0.05)"
                  % (again, again / filling))
        if "cache" in cases:
            corpus = os.path.join(work, "corpus")
            subprocess.run([sys.executable, os.path.join(ROOT, "fixtures", "makepdf.py"),
                            "corpus", corpus, "--count", str(options.count)], check=True)
            files = sorted(os.path.join(corpus, name) for name in os.listdir(corpus))
            os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache-filled")
            filling = timed(lambda: count(counter, corpus, cache=True))
            again = best_of(options.runs, lambda: count(counter, corpus, cache=True))
            os.environ["XDG_CACHE_HOME"] = os.path.join(work, "cache")
            smallest = min(files, key=os.path.getsize)
            small_first = [smallest] + [path for path in files if path != smallest]
            first_share = min(first_record_share(counter, small_first)
                              for _ in range(options.runs))
            print("cache: %d generated PDFs, first count filling the cache %.2f s" %
                  (len(files), filling))
            print("       again, unchanged, from it  %.2f s   ratio %.2f (harder than the goal's"
                  " case: the program's start weighs more)" % (again, again / filling))
            print("       first JSON record, small first  at %.0f%% of the run (goal < 15%%)"
                  % (100 * first_share))
        if "small" in cases:
            small_files(counter, work, options.runs, options.small)
        if "hostile" in cases:
            hostile(counter, work)
        if "ocr" in cases:
            ocr_case(counter, os.path.abspath(options.build), work, options.runs,
                     options.scan_pages)
        if "slurm" in cases:
            slurm_overhead(counter, work, options.runs)
        if "merge" in cases:
            merge_at_scale(counter, work)
        if "list" in cases:
            list_speed(counter, work, options.runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
