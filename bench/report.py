#!/usr/bin/env python3
"""Turns the per-run results of bench/run.sh into the table of pairs (Markdown).

results.tsv: case, side, round, seconds, peak KiB, output bytes (one line per run)
pairs.tsv:   case, Velbrook side, tool side, mark (highest Velbrook/tool ratio that passes, or -)
bytes.tsv:   case, raw bytes that the MB/s figures refer to
"""
import csv
import statistics
import sys
from collections import defaultdict

MEMORY_MARK_MIB = 16.0
# A gzip image saved at the fastest levels (ISA-L's) is at most this much larger than pigz's.
SIZE_MARK = 1.04
# gzip, zlib and bzip2 compressed or bzip2 decoded on every core hold the pieces in flight: on
# two cores they stay within 64 MiB.
PARALLEL_MEMORY_MARK_MIB = 64.0
PARALLEL_CASES = ("save-gz", "save-bz2", "save-random", "read-bz2")


def memory_limit(case, tool_peak_mib):
    """Velbrook's own buffers stay within 16 MiB; a codec that needs more by itself (zstd and
    xz windows, their threads' blocks) needs it in both programs alike."""
    if case.startswith(PARALLEL_CASES):
        return PARALLEL_MEMORY_MARK_MIB
    return MEMORY_MARK_MIB if tool_peak_mib <= MEMORY_MARK_MIB else tool_peak_mib + MEMORY_MARK_MIB


def read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.reader(f, delimiter="\t"))


def main(results_path, pairs_path, bytes_path):
    times = defaultdict(dict)  # (case, side) -> {round: seconds}
    peaks = defaultdict(int)  # (case, side) -> KiB
    written = {}  # (case, side) -> bytes of the file written
    for case, side, rnd, seconds, kib, *out in read_tsv(results_path)[1:]:
        times[(case, side)][int(rnd)] = float(seconds)
        peaks[(case, side)] = max(peaks[(case, side)], int(kib))
        if out and int(out[0]) > 0:
            written[(case, side)] = int(out[0])
    sizes = {case: int(n) for case, n in read_tsv(bytes_path)}

    print("| case | Velbrook / tool | ratio median | ratio range | spread V / T | MB/s V / T "
          "| peak MiB V / T | time mark | memory mark |")
    print("|---|---|---|---|---|---|---|---|---|")
    for case, a, b, mark in read_tsv(pairs_path):
        ta, tb = times.get((case, a)), times.get((case, b))
        if not ta or not tb:
            continue
        rounds = sorted(set(ta) & set(tb))
        ratios = [ta[r] / tb[r] for r in rounds]
        med_a = statistics.median(ta[r] for r in rounds)
        med_b = statistics.median(tb[r] for r in rounds)
        ratio = statistics.median(ratios)

        def spread(t):
            values = [t[r] for r in rounds]
            return (max(values) - min(values)) / statistics.median(values) * 100

        mb = sizes[case] / 1e6
        peak_a, peak_b = peaks[(case, a)] / 1024, peaks[(case, b)] / 1024
        time_mark = "-" if mark == "-" else f"<= {mark}: {'holds' if ratio <= float(mark) else 'MISSED'}"
        memory_mark = "holds" if peak_a <= memory_limit(case, peak_b) else "MISSED"
        print(f"| {case} | {a} / {b} | {ratio:.3f} | {min(ratios):.3f}-{max(ratios):.3f} "
              f"| {spread(ta):.0f}% / {spread(tb):.0f}% | {mb / med_a:.0f} / {mb / med_b:.0f} "
              f"| {peak_a:.1f} / {peak_b:.1f} | {time_mark} | {memory_mark} |")
    print()
    print_gzip_sizes(written)
    print()
    print("ratio: median over the rounds of (Velbrook time / tool time) in the same round; "
          "spread: (slowest - fastest) / median of each side's wall times; "
          "MB/s: raw disk bytes / median wall time; peak: /usr/bin/time %M, the largest of the rounds.")


def print_gzip_sizes(written):
    """The size of each gzip image saved against pigz's at the same level; at levels 1 to 3
    (ISA-L's) it may be at most SIZE_MARK times as large."""
    cases = sorted({case for case, _ in written if case.startswith("save-gz-zz-")},
                   key=lambda case: int(case.rsplit("-", 1)[1]))
    if not cases:
        return
    print("| case | Velbrook gz MB | pigz MB | igzip MB | Velbrook / pigz | size mark |")
    print("|---|---|---|---|---|---|")
    for case in cases:
        level = int(case.rsplit("-", 1)[1])
        ours, pigz = written.get((case, "velbrook gz")), written.get((case, f"pigz -{level}"))
        igzip = written.get((case, f"igzip -{level} -T2"))
        if not ours or not pigz:
            continue
        ratio = ours / pigz
        mark = f"<= {SIZE_MARK}: {'holds' if ratio <= SIZE_MARK else 'MISSED'}" if level <= 3 else "-"
        igzip_mb = f"{igzip / 1e6:.1f}" if igzip else "-"
        print(f"| {case} | {ours / 1e6:.1f} | {pigz / 1e6:.1f} | {igzip_mb} | {ratio:.3f} | {mark} |")


if __name__ == "__main__":
    main(*sys.argv[1:4])
