"""Small timing helpers shared by the benchmarks."""

import statistics
import time


def best_of(func, repeat=7, number=1):
    """Median of `repeat` timings of `number` calls, in seconds per call."""
    samples = []
    for _ in range(repeat):
        start = time.perf_counter()
        for _ in range(number):
            func()
        samples.append((time.perf_counter() - start) / number)
    return statistics.median(samples)


def report(label, ours, plain):
    """Prints both timings and the time ratio ordane / pandas (below 1: ordane faster)."""
    ratio = ours / plain
    print(f"{label:<48} ordane {ours * 1e3:9.2f} ms   pandas {plain * 1e3:9.2f} ms   ratio {ratio:5.2f}"
          f"   ({1 / ratio:4.1f}x)")
    return ratio


def interleaved(ours, plain, repeat):
    """Median seconds per call of `ours` and of `plain`, timed in turns so that
    drifts of the machine hit both alike."""
    t_ours, t_plain = [], []
    for _ in range(repeat):
        t0 = time.perf_counter()
        ours()
        t1 = time.perf_counter()
        plain()
        t2 = time.perf_counter()
        t_ours.append(t1 - t0)
        t_plain.append(t2 - t1)
    return statistics.median(t_ours), statistics.median(t_plain)
