#!/usr/bin/env python3
"""Times two builds of kalvorine-bench against each other and prints a Markdown table.

    bench/compare.py BEFORE AFTER [--rounds 7] [--cpu N] [--filter REGEX] [--min-time S]

Each benchmark runs in its own process, pinned to one core (taskset), before
and after alternately (the order swaps every time), for the given number of
rounds; the table holds the medians of the "realtime" counter (seconds of audio
per CPU second), the speed-up, and each figure as a cost relative to the
oversampler reference of its own binary. Then the 64- against 512-sample
per-sample cost of the whole processor, the resident memory per further
instance from the kalvorine-instance-memory found beside each binary, and the
performance goals as the after binary meets them. Where the binaries have
Processor64Against512 (the two block sizes timed in turns within one process,
which holds when the machine's speed drifts), its ratio is shown too and is the
one the goal is judged by.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

REFERENCE = "OversamplerRoundTrip"
STAGES = ["Azimuth", "VoltageProblem", "TapeModel", "GlitchPitch", "Noises"]
MEMORY_PROBE = "kalvorine-instance-memory"
SIDES = ("before", "after")


def processor_name(rate, block, every):
    return f"Processor/rate:{rate}/block:{block}/everyControl:{every}"


def stage_name(stage, rate, block, every):
    return f"Stage/{stage}/rate:{rate}/block:{block}/everyControl:{every}"


def in_turns_name(rate, every):
    return f"Processor64Against512/rate:{rate}/everyControl:{every}"


def list_benchmarks(binary, pattern):
    out = subprocess.run([binary, "--benchmark_list_tests=true", f"--benchmark_filter={pattern}"],
                         check=True, capture_output=True, text=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def run_benchmark(binary, name, pin, min_time):
    command = pin + [binary, f"--benchmark_filter=^{re.escape(name)}$", "--benchmark_format=json",
                     f"--benchmark_min_time={min_time}"]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        print(f"{binary} {name}: exit {result.returncode}: {result.stderr.strip()[-300:]}", file=sys.stderr)
        return None
    for entry in json.loads(result.stdout).get("benchmarks", []):
        if entry.get("name") == name and entry.get("run_type", "iteration") == "iteration" and "realtime" in entry:
            return float(entry["realtime"]), entry.get("ratio")
    return None


def run_memory(binary, pin, every):
    probe = os.path.join(os.path.dirname(os.path.abspath(binary)), MEMORY_PROBE)
    if not os.access(probe, os.X_OK):
        return None
    result = subprocess.run(pin + [probe, "--json"] + (["--every-control"] if every else []),
                            capture_output=True, text=True)
    if result.returncode != 0:
        print(f"{probe}: exit {result.returncode}: {result.stderr.strip()[-300:]}", file=sys.stderr)
        return None
    return json.loads(result.stdout)


def median_and_spread(values):
    if not values:
        return None, None
    middle = statistics.median(values)
    deviation = statistics.median(abs(v - middle) for v in values)
    return middle, 100.0 * deviation / middle if middle else None


def times(value, digits=1):
    return "—" if value is None else f"{value:.{digits}f}×"


def ratio(numerator, denominator):
    return None if numerator is None or not denominator else numerator / denominator


def own_work(medians, rate, block, every):
    """The processor's own work: its per-sample cost less that of the five stages alone."""
    whole = medians.get(processor_name(rate, block, every))
    stages = [medians.get(stage_name(s, rate, block, every)) for s in STAGES]
    if not whole or not all(stages):
        return None
    rest = 1.0 / whole - sum(1.0 / s for s in stages)
    return 1.0 / rest if rest > 0 else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before", help="kalvorine-bench of the old build")
    parser.add_argument("after", help="kalvorine-bench of the new build")
    parser.add_argument("--rounds", type=int, default=7)
    cores = os.sched_getaffinity(0) if hasattr(os, "sched_getaffinity") else {0}
    parser.add_argument("--cpu", type=int, default=max(cores), help="core to pin to (default: the last one)")
    parser.add_argument("--filter", default=".", help="benchmark name regex (Google Benchmark's filter); the reference always runs")
    parser.add_argument("--min-time", type=float, default=0.3, help="seconds per benchmark run")
    parser.add_argument("--raw", help="write every round's figures to this JSON file")
    args = parser.parse_args()

    binaries = {"before": args.before, "after": args.after}
    pin = ["taskset", "-c", str(args.cpu)] if shutil.which("taskset") else []
    if not pin:
        print("taskset not found: runs are not pinned", file=sys.stderr)

    # The reference comes along whatever the filter.
    pattern = f"({args.filter})|^{REFERENCE}$"
    names = {side: list_benchmarks(binaries[side], pattern) for side in SIDES}
    order = names["before"] + [n for n in names["after"] if n not in names["before"]]
    samples = {side: {name: [] for name in order} for side in SIDES}
    in_turns = {side: {name: [] for name in order} for side in SIDES}
    load_start = os.getloadavg()
    started = time.time()

    for round_index in range(args.rounds):
        for index, name in enumerate(order):
            sides = SIDES if (round_index + index) % 2 == 0 else SIDES[::-1]
            for side in sides:
                if name in names[side]:
                    result = run_benchmark(binaries[side], name, pin, args.min_time)
                    if result is not None:
                        samples[side][name].append(result[0])
                        if result[1] is not None:
                            in_turns[side][name].append(float(result[1]))
        print(f"round {round_index + 1}/{args.rounds} done ({time.time() - started:.0f} s)", file=sys.stderr)

    memory = {side: {every: run_memory(binaries[side], pin, every) for every in (0, 1)} for side in SIDES}
    load_end = os.getloadavg()

    if args.raw:
        with open(args.raw, "w") as file:
            json.dump({"binaries": binaries, "samples": samples, "inTurns": in_turns, "memory": memory}, file, indent=1)

    medians, spreads = {side: {} for side in SIDES}, {side: {} for side in SIDES}
    for side in SIDES:
        for name, values in samples[side].items():
            medians[side][name], spreads[side][name] = median_and_spread(values)

    reference = {side: medians[side].get(REFERENCE) for side in SIDES}

    def cost(side, value):
        return ratio(reference[side], value)

    print("# kalvorine-bench, before against after\n")
    print(f"- before: `{args.before}`\n- after: `{args.after}`")
    print(f"- {args.rounds} interleaved rounds, medians; each run pinned to core {args.cpu}"
          f"{'' if pin else ' (not pinned: no taskset)'}, {args.min_time} s per run; "
          f"load average {load_start[0]:.2f} at the start, {load_end[0]:.2f} at the end, on {os.cpu_count()} cores")
    print("- ×: real-time factor (seconds of audio per CPU second); cost ÷ OS: how many times the CPU time of "
          "the oversampler reference of the same binary (48 kHz, 512) the benchmark takes per second of audio; "
          "± : the larger median absolute deviation of the two, in per cent")
    print("- Processor − stages: the whole processor's per-sample cost less the five stages' timed alone, "
          "an estimate of its own work (input guard, gains, mono fold, power mixer, meters, clock)\n")

    print("| benchmark | before × | after × | speed-up | before cost ÷ OS | after cost ÷ OS | ± % |")
    print("|---|---:|---:|---:|---:|---:|---:|")

    def row(label, before, after, spread=None):
        print(f"| {label} | {times(before)} | {times(after)} | {times(ratio(after, before), 2)} "
              f"| {times(cost('before', before), 2)} | {times(cost('after', after), 2)} "
              f"| {'—' if spread is None else f'{spread:.1f}'} |")

    # The reference, the stages, the processor's own work, the whole
    # processor, then the rest in the binary's order.
    def group(name):
        return 0 if name == REFERENCE else 1 if name.startswith("Stage/") else 3 if name.startswith("Processor/") else 4

    rows = []
    for name in (n for n in order if not n.startswith("Processor64Against512/")):
        before, after = medians["before"].get(name), medians["after"].get(name)
        if before is not None or after is not None:
            spread = max((s for s in (spreads["before"].get(name), spreads["after"].get(name)) if s is not None),
                         default=None)
            rows.append((group(name), name, before, after, spread))

    derived = [m.groups() for m in (re.fullmatch(r"Processor/rate:(\d+)/block:(\d+)/everyControl:(\d)", n)
                                    for n in order) if m]
    for rate, block, every in derived:
        before = own_work(medians["before"], rate, block, every)
        after = own_work(medians["after"], rate, block, every)
        if before is not None or after is not None:
            rows.append((2, f"Processor − stages (derived)/rate:{rate}/block:{block}/everyControl:{every}",
                         before, after, None))

    for _, *cells in sorted(rows, key=lambda r: r[0]):
        row(*cells)

    print("\n## 64- against 512-sample blocks: per-sample cost of the whole processor\n")
    print("| rate | settings | before | after | before, in turns | after, in turns |")
    print("|---|---|---:|---:|---:|---:|")
    block_ratios = {side: [] for side in SIDES}
    for rate, block, every in derived:
        if block != "64":
            continue
        cells = []
        for side in SIDES:
            cells.append(ratio(medians[side].get(processor_name(rate, 512, every)),
                               medians[side].get(processor_name(rate, 64, every))))
        for side in SIDES:
            values = in_turns[side].get(in_turns_name(rate, every))
            cells.append(statistics.median(values) if values else None)
        for index, side in enumerate(SIDES):
            judged = cells[index + 2] if cells[index + 2] is not None else cells[index]
            if judged is not None:
                block_ratios[side].append(judged)
        print(f"| {rate} | {'every control' if every == '1' else 'defaults'} | "
              + " | ".join(times(v, 2) for v in cells) + " |")

    print("\n## Resident memory (KVProcessor at 48 kHz / 512, one second processed, editor closed; MB = 10^6 bytes)\n")
    print("| settings | before: each further instance | after: each further instance "
          "| before: once per process | after: once per process |")
    print("|---|---:|---:|---:|---:|")
    for every in (0, 1):
        cells = []
        for key in ("per", "shared"):
            for side in SIDES:
                m = memory[side][every]
                if m is None:
                    cells.append(f"no {MEMORY_PROBE}")
                elif key == "per":
                    cells.append(f"{m['perInstanceMB']:.2f} MB")
                else:
                    cells.append(f"{m['sharedAnonymousMB']:.2f} MB data + {m['sharedFileBackedMB']:.2f} MB code")
        print(f"| {'every control' if every else 'defaults'} | " + " | ".join(cells) + " |")

    print("\n## The performance goals\n")
    print("| goal | target | before | after | met after |")
    print("|---|---|---:|---:|---|")

    def goal(label, target, values, meets, digits=1, unit="×"):
        def show(v):
            return "—" if v is None else f"{v:.{digits}f}{unit}"
        met = "—" if values[1] is None else ("yes" if meets(values[1]) else "no")
        print(f"| {label} | {target} | {show(values[0])} | {show(values[1])} | {met} |")

    def both(name):
        return [medians[side].get(name) for side in SIDES]

    goal("every control, 48 kHz / 512", "≥ 100×", both(processor_name(48000, 512, 1)), lambda v: v >= 100)
    goal("every control, 96 kHz / 512", "≥ 50×", both(processor_name(96000, 512, 1)), lambda v: v >= 50)
    goal("defaults, 48 kHz / 512", "≥ 200×", both(processor_name(48000, 512, 0)), lambda v: v >= 200)
    goal("defaults, 48 kHz / 512, cost ÷ OS", "≤ 4×",
         [cost(side, medians[side].get(processor_name(48000, 512, 0))) for side in SIDES], lambda v: v <= 4, 2)
    goal("64-sample blocks, per-sample cost ÷ 512 (worst rate and settings)", "≤ 1.2×",
         [max(block_ratios[side], default=None) for side in SIDES], lambda v: v <= 1.2, 2)
    goal("each further instance, 48 kHz (worst settings)", "≤ 16 MB",
         [max((m["perInstanceMB"] for m in memory[side].values() if m), default=None) for side in SIDES],
         lambda v: v <= 16, 2, " MB")


if __name__ == "__main__":
    main()
