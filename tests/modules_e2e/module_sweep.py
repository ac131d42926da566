#!/usr/bin/env python3
"""Plays every module's test kit through module-probe with notes, controllers and system
exclusive messages (fixed scripts and seeded random streams), runs the effect sweeps and the
module benches' standard loads (the SC-88Pro's through each insertion type).
Meant for a sanitizer build (-DVONTA_SANITIZE=ON): a run fails on a non-zero exit or any
sanitizer report.

usage: module_sweep.py BUILD_DIR [--seed N] [--only sc55|sc88pro|cm64|mu2000|bench] [--quick]
"""
import os
import random
import subprocess
import sys
import tempfile

MARKERS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: ")


def hexs(data):
    return " ".join("%02X" % b for b in data)


def roland(model, addr, data):
    body = list(addr) + list(data)
    return [0xF0, 0x41, 0x10, model, 0x12] + body + [(128 - sum(body) % 128) % 128, 0xF7]


def gs(addr, data):
    return roland(0x42, addr, data)


def xg(addr, data):
    return [0xF0, 0x43, 0x10, 0x4C] + list(addr) + list(data) + [0xF7]


def events(items):
    """[(ms, bytes), ...] as one --events text."""
    return ";".join("%d:%s" % (ms, hexs(b)) for ms, b in items)


# Controllers worth hitting more often than the rest.
CONTROLLERS = [0, 1, 5, 6, 7, 10, 11, 32, 38, 64, 65, 66, 67, 68, 71, 72, 73, 74, 84, 91, 93, 94,
               98, 99, 100, 101, 120, 121, 122, 123, 124, 125, 126, 127]


def channel_message(rng, channels):
    ch = rng.choice(channels)
    kind = rng.random()
    if kind < 0.35:
        return [0x90 | ch, rng.randrange(128), rng.choice([0, 1, 64, 100, 127, rng.randrange(128)])]
    if kind < 0.55:
        return [0x80 | ch, rng.randrange(128), rng.randrange(128)]
    if kind < 0.78:
        cc = rng.choice(CONTROLLERS) if rng.random() < 0.8 else rng.randrange(128)
        return [0xB0 | ch, cc, rng.choice([0, 1, 63, 64, 127, rng.randrange(128)])]
    if kind < 0.85:
        return [0xC0 | ch, rng.randrange(128)]
    if kind < 0.93:
        v = rng.choice([0, 0x2000, 0x3FFF, rng.randrange(0x4000)])
        return [0xE0 | ch, v & 0x7F, v >> 7]
    if kind < 0.97:
        return [0xD0 | ch, rng.randrange(128)]
    return [0xA0 | ch, rng.randrange(128), rng.randrange(128)]


def gs_sysex(rng):
    """A GS message to an area the SC-55/SC-88Pro/MU2000 know, random data."""
    part = rng.randrange(16)
    area = rng.random()
    if area < 0.15:
        addr = [0x40, 0x00, rng.choice([0x00, 0x04, 0x05, 0x06, 0x7F])]
    elif area < 0.35:
        addr = [0x40, 0x01, rng.randrange(0x40)]
    elif area < 0.45:
        addr = [0x40, 0x02, rng.randrange(0x12)]  # equaliser
    elif area < 0.60:
        addr = [0x40, 0x03, rng.randrange(0x1A)]  # insertion effect
    elif area < 0.85:
        addr = [0x40, 0x10 | part, rng.randrange(0x80)]
    elif area < 0.92:
        addr = [0x40, 0x20 | part, rng.randrange(0x80)]
    elif area < 0.96:
        addr = [0x41, rng.randrange(0x80), rng.randrange(0x80)]  # drum maps
    elif area < 0.98:
        addr = [0x50, rng.randrange(0x80), rng.randrange(0x80)]  # second module block
    else:
        addr = [rng.randrange(0x80), rng.randrange(0x80), rng.randrange(0x80)]
    n = rng.choice([1, 1, 1, 2, 4, rng.randrange(1, 40)])
    if rng.random() < 0.05:  # a data request
        body = addr + [0, 0, rng.randrange(0x80), rng.randrange(0x80)]
        return [0xF0, 0x41, 0x10, 0x42, 0x11] + body + [(128 - sum(body) % 128) % 128, 0xF7]
    if rng.random() < 0.05:  # another model or device number
        m = roland(rng.choice([0x42, 0x45, 0x16, 0x00, 0x7F]), addr, [rng.randrange(128) for _ in range(n)])
        m[2] = rng.choice([0x10, 0x11, 0x1F, 0x7F])
        return m
    return gs(addr, [rng.randrange(128) for _ in range(n)])


def roland_cm_sysex(rng):
    """A CM-32L/MT-32 (model 16h) or CM-32P (model 10h?) data set to a random known area."""
    area = rng.random()
    if area < 0.25:
        addr = [0x10, 0x00, rng.randrange(0x17)]  # system
    elif area < 0.45:
        addr = [0x03, 0x00, rng.randrange(0x80)]  # patch temporary
    elif area < 0.65:
        addr = [0x04, rng.randrange(0x04), rng.randrange(0x80)]  # timbre temporary
    elif area < 0.75:
        addr = [0x05, rng.randrange(0x08), rng.randrange(0x80)]  # patch memory
    elif area < 0.85:
        addr = [0x08, rng.randrange(0x80), rng.randrange(0x80)]  # timbre memory
    elif area < 0.92:
        addr = [0x20, 0x00, rng.randrange(0x20)]  # display
    else:
        addr = [0x7F, 0x00, 0x00]  # reset
    n = rng.choice([1, 1, 2, 4, rng.randrange(1, 80), 246])
    return roland(0x16, addr, [rng.randrange(128) for _ in range(n)])


def cm32p_sysex(rng):
    addr = [0x50 + rng.randrange(4), rng.randrange(0x80), rng.randrange(0x80)]
    n = rng.choice([1, 2, 4, rng.randrange(1, 64)])
    return roland(0x16, addr, [rng.randrange(128) for _ in range(n)])


def xg_sysex(rng):
    area = rng.random()
    if area < 0.1:
        addr = [0x00, 0x00, rng.choice([0x00, 0x04, 0x06, 0x7D, 0x7E, 0x7F])]
    elif area < 0.35:
        addr = [0x02, 0x01, rng.randrange(0x80)]  # reverb, chorus, variation
    elif area < 0.55:
        addr = [0x03, rng.randrange(4), rng.randrange(0x80)]  # insertion blocks
    elif area < 0.85:
        addr = [0x08, rng.randrange(0x20), rng.randrange(0x80)]  # parts
    elif area < 0.95:
        addr = [0x30 | rng.randrange(4), rng.randrange(0x80), rng.randrange(0x80)]  # drum set-up
    else:
        addr = [rng.randrange(0x80), rng.randrange(0x80), rng.randrange(0x80)]
    n = rng.choice([1, 1, 2, rng.randrange(1, 32)])
    if rng.random() < 0.1:  # a bulk dump, its byte count and checksum right or not
        data = [rng.randrange(128) for _ in range(rng.randrange(1, 140))]
        count = len(data) if rng.random() < 0.8 else rng.randrange(0x4000)
        body = [count >> 7, count & 0x7F] + addr + data
        return [0xF0, 0x43, 0x00, 0x4C] + body + [(128 - sum(body) % 128) % 128, 0xF7]
    if rng.random() < 0.05:  # a parameter request
        return [0xF0, 0x43, 0x30, 0x4C] + addr + [0xF7]
    return xg(addr, [rng.randrange(128) for _ in range(n)])


def garbage_sysex(rng):
    n = rng.randrange(0, 300)
    return [0xF0] + [rng.randrange(128) for _ in range(n)] + ([0xF7] if rng.random() < 0.8 else [])


def random_stream(rng, seconds, channels, sysex_kinds, count):
    out = []
    for _ in range(count):
        ms = rng.randrange(int(seconds * 1000))
        r = rng.random()
        if r < 0.80:
            msg = channel_message(rng, channels)
        elif r < 0.97:
            msg = rng.choice(sysex_kinds)(rng)
        elif r < 0.985:
            msg = garbage_sysex(rng)
        else:
            msg = [rng.choice([0xF8, 0xFA, 0xFC, 0xFE, 0xFF, 0xF1, 0xF3])] + [rng.randrange(128)] * rng.randrange(2)
        out.append((ms, msg))
    out.sort(key=lambda e: e[0])
    return out


def chord(channels, keys, on_ms, off_ms, vel=100):
    items = []
    for ch in channels:
        for k in keys:
            items.append((on_ms, [0x90 | ch, k, vel]))
            items.append((off_ms, [0x80 | ch, k, 0]))
    return items


def sweep_controllers(channels, start_ms):
    items, t = [], start_ms
    for ch in channels:
        for cc, v in [(1, 127), (7, 30), (10, 0), (10, 127), (11, 64), (71, 127), (74, 0), (74, 127),
                      (91, 127), (93, 127), (94, 127), (65, 127), (5, 64), (84, 40)]:
            items.append((t, [0xB0 | ch, cc, v]))
        for v in (0, 0x3FFF, 0x2000):
            items.append((t + 5, [0xE0 | ch, v & 0x7F, v >> 7]))
        # RPN 0 bend range 24, RPN 1/2 fine and coarse tune, NRPN vibrato and TVF
        for cc, v in [(101, 0), (100, 0), (6, 24), (101, 0), (100, 1), (6, 127), (38, 127),
                      (101, 0), (100, 2), (6, 0), (99, 1), (98, 8), (6, 127), (99, 1), (98, 0x20), (6, 0),
                      (101, 127), (100, 127)]:
            items.append((t + 7, [0xB0 | ch, cc, v]))
        t += 11
    return items


class Sweep:
    def __init__(self, build, quick):
        self.probe = os.path.join(build, "tools", "module-probe")
        self.bench = os.path.join(build, "bench", "module-bench")
        self.quick = quick
        self.failed = []
        self.runs = 0
        self.tmp = tempfile.mkdtemp(prefix="vonta-sweep-")
        self.kits = {}

    def run(self, name, args, expect=0, program=None):
        self.runs += 1
        program = program or self.probe
        env = dict(os.environ)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1:abort_on_error=0")
        env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1")
        p = subprocess.run([program] + args, capture_output=True, text=True, env=env)
        text = p.stdout + p.stderr
        reports = [l for l in text.splitlines() if any(m in l for m in MARKERS)]
        ok = p.returncode == expect and not reports
        summary = [l for l in p.stdout.splitlines() if l.startswith(("load:", "frames=", "fx-sweep:", "realtime x:"))]
        print("sweep %s: %s %s" % (name, "ok" if ok else "FAIL (exit %d)" % p.returncode, " | ".join(summary)[:200]))
        if not ok:
            self.failed.append(name)
            start = next((i for i, l in enumerate(text.splitlines()) if any(m in l for m in MARKERS)), 0)
            for line in text.splitlines()[start:start + 30]:
                print("    " + line)
            shown = []
            for a in args:
                if len(a) > 200:  # a long event list goes to a file beside the kits
                    path = os.path.join(self.tmp, "events-%d.txt" % self.runs)
                    with open(path, "w") as f:
                        f.write(a)
                    a = '"$(cat %s)"' % path
                elif " " in a or ";" in a:
                    a = "'%s'" % a
                shown.append(a)
            print("    command: %s %s" % (program, " ".join(shown)))
        sys.stdout.flush()
        return p

    def kit(self, module, flags=()):
        key = module + "".join(flags)
        if key not in self.kits:
            d = os.path.join(self.tmp, key.replace("-", "_"))
            self.run("%s mkroms %s" % (module, " ".join(flags)), [module, "mkroms", d] + list(flags))
            self.kits[key] = d
        return self.kits[key]

    def play(self, name, module, folder, items, seconds, extra=()):
        args = [module, "play", folder, "--synthetic", "--stats", "--seconds", str(seconds)] + list(extra)
        if items:
            args += ["--events", events(items)]
        return self.run(name, args)


def sweep_sc55(s, rng):
    d = s.kit("sc55")
    s.play("sc55 idle", "sc55", d, [], 2)
    s.play("sc55 notes", "sc55", d, chord(range(16), [0, 36, 48, 60, 69, 72, 96, 127], 0, 800), 2,
           ["--panel-at", "100,1000"])
    s.play("sc55 controllers", "sc55", d, chord(range(16), [60, 64], 0, 1500) + sweep_controllers(range(16), 10), 3)
    sys_items = [(0, gs([0x40, 0x00, 0x7F], [0x00])), (50, [0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7]),
                 (100, gs([0x40, 0x00, 0x00], [0x00, 0x04, 0x00, 0x00])),  # master tune
                 (110, gs([0x40, 0x00, 0x04], [0x7F])), (120, gs([0x40, 0x00, 0x05], [0x28])),
                 (130, gs([0x40, 0x01, 0x30], [0x00, 0x00, 0x04, 0x7F, 0x7F, 0x7F, 0x7F])),
                 (140, gs([0x40, 0x01, 0x38], [0x07, 0x07, 0x08, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F])),
                 (150, gs([0x40, 0x10, 0x15], [0x02])),  # part 10 drums
                 (160, gs([0x40, 0x11, 0x15], [0x01])),
                 (170, [0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x00, 0xF7])]  # bad sum
    s.play("sc55 sysex", "sc55", d, sys_items + chord([0, 1, 9], [35, 38, 42, 60], 200, 1200), 2)
    for seed in range(2 if s.quick else 6):
        r = random.Random(rng.randrange(1 << 30))
        s.play("sc55 random %d" % seed, "sc55", d, random_stream(r, 6, list(range(16)), [gs_sysex], 1500), 7)


def sweep_sc88pro(s, rng):
    d = s.kit("sc88pro")
    m = s.kit("sc88pro", ["--minimal"])
    s.play("sc88pro minimal notes", "sc88pro", m, chord(range(16), [60, 69], 0, 500), 2)
    s.play("sc88pro idle panel", "sc88pro", d, [], 6, ["--panel-at", "100,200,1000,2000,3000,3500,4500,5500"])
    s.play("sc88pro notes", "sc88pro", d, chord(range(16), [0, 36, 48, 60, 69, 72, 96, 127], 0, 800), 2)
    s.play("sc88pro controllers", "sc88pro", d,
           chord(range(16), [60, 64], 0, 1500) + sweep_controllers(range(16), 10), 3)
    sys_items = [(0, gs([0x40, 0x00, 0x7F], [0x00])), (20, gs([0x00, 0x00, 0x7F], [0x01])),  # mode 2
                 (40, gs([0x00, 0x00, 0x7F], [0x00])), (60, [0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7]),
                 (80, gs([0x40, 0x01, 0x30], [0x07, 0x07, 0x08, 0x7F, 0x7F, 0x7F, 0x7F])),
                 (90, gs([0x40, 0x01, 0x50], [0x07, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F])),
                 (100, gs([0x40, 0x02, 0x00], [0x01, 0x7F, 0x01, 0x7F])),  # equaliser
                 (110, gs([0x40, 0x10, 0x15], [0x02])), (120, gs([0x50, 0x10, 0x15], [0x02])),
                 (130, gs([0x10, 0x00, 0x00], [0x7F] * 32)),  # display data
                 (140, [0xF0, 0x41, 0x10, 0x45, 0x12, 0x10, 0x00, 0x00, 0x41, 0x42, 0x43, 0x00, 0xF7])]
    s.play("sc88pro sysex", "sc88pro", d, sys_items + chord([0, 1, 9], [35, 38, 42, 60], 200, 1200), 2,
           ["--panel-at", "500,1500"])
    # Every insertion type on part 1 under a held chord, switching every 40 ms.
    types = insertion_types()
    items = [(0, gs([0x40, 0x41, 0x22], [0x01])), (0, gs([0x40, 0x03, 0x1A], [0x7F]))]
    items += chord([0], [48, 60, 67], 1, 40 * len(types) + 100)
    for i, (mm, ll) in enumerate(types):
        items.append((5 + 40 * i, gs([0x40, 0x03, 0x00], [mm, ll])))
        for p in range(0x03, 0x17, 3):
            items.append((25 + 40 * i, gs([0x40, 0x03, p], [rng.randrange(128)])))
    s.play("sc88pro insertion types", "sc88pro", d, items, 40 * len(types) / 1000 + 1)
    for seed in range(2 if s.quick else 6):
        r = random.Random(rng.randrange(1 << 30))
        s.play("sc88pro random %d" % seed, "sc88pro", d, random_stream(r, 6, list(range(16)), [gs_sysex], 1500), 7)
    for mm, ll in types:
        for imp in ("L", "noise"):
            s.run("sc88pro efx %02X/%02X %s" % (mm, ll, imp),
                  ["sc88pro", "efx", "%02X/%02X" % (mm, ll), "--impulse", imp, "--samples", "16000"])


def insertion_types():
    here = os.path.dirname(os.path.abspath(__file__))
    table = os.path.join(here, "..", "..", "modules", "sc88pro", "insertion", "generated", "insertion_table.cpp")
    found = []
    with open(table) as f:
        for line in f:
            if line.startswith("namespace type_"):
                code = line[len("namespace type_"):len("namespace type_") + 4]
                t = (int(code[:2], 16), int(code[2:], 16))
                if t not in found:
                    found.append(t)
    return found


def sweep_cm64(s, rng):
    for model in ("cm64", "cm32l", "mt32"):
        d = s.kit("cm64", ["--model", model])
        s.play("cm64 %s idle" % model, "cm64", d, [], 2)
        s.play("cm64 %s notes" % model, "cm64", d,
               chord(range(1, 16), [0, 24, 36, 48, 60, 69, 72, 96, 108, 127], 0, 800), 2, ["--panel-at", "100,900"])
        s.play("cm64 %s controllers" % model, "cm64", d,
               chord(range(1, 16), [60, 64], 0, 1500) + sweep_controllers(range(1, 16), 10), 3)
        sys_items = [(0, roland(0x16, [0x10, 0x00, 0x00], [0x40, 0x01, 0x07, 0x00, 0x01, 0x02, 0x03, 0x04,
                                                           0x05, 0x06, 0x07, 0x08, 0x09, 0x64])),
                     (10, roland(0x16, [0x10, 0x00, 0x00], [0x30])),  # master tune
                     (20, roland(0x16, [0x03, 0x00, 0x00], [0x00, 0x40, 0x18, 0x32, 0x0C, 0x00, 0x01, 0x00, 0x00])),
                     (30, roland(0x16, [0x20, 0x00, 0x00], [0x41] * 20)),
                     (40, roland(0x16, [0x52, 0x00, 0x00], [0x7F] * 16)),
                     (50, roland(0x16, [0x04, 0x00, 0x00], [rng.randrange(128) for _ in range(246)])),
                     (60, roland(0x16, [0x7F, 0x00, 0x00], [0x00])),
                     (900, [0xF0, 0x41, 0x10, 0x16, 0x11, 0x10, 0x00, 0x00, 0x00, 0x00, 0x17, 0x59, 0xF7]),  # RQ1
                     (950, [0xF0] + [0x55] * 1100 + [0xF7])]
        s.play("cm64 %s sysex" % model, "cm64", d, sys_items + chord([1, 9, 10], [35, 38, 42, 60, 69], 100, 800), 2)
        for seed in range(1 if s.quick else 4):
            r = random.Random(rng.randrange(1 << 30))
            s.play("cm64 %s random %d" % (model, seed), "cm64", d,
                   random_stream(r, 6, list(range(16)), [roland_cm_sysex, cm32p_sysex], 1500), 7)
    d = s.kit("cm64", ["--model", "cm64"])
    s.play("cm64 card", "cm64", d, chord([10, 11, 12], [60, 69], 0, 600), 1,
           ["--card", os.path.join(d, "cm32p_card.rom")])
    for pitch in ("0", "0x9D0D", "0xFFFF", "0x1000"):
        for synth in ([], ["--synth"]):
            s.run("cm64 gen-tone %s %s" % (pitch, " ".join(synth)),
                  ["cm64", "gen-tone", "--pitch", pitch, "--ms", "200"] + synth)


def sweep_mu2000(s, rng):
    d = s.kit("mu2000")
    s.play("mu2000 idle", "mu2000", d, [], 2, ["--panel-at", "100,1500"])
    s.play("mu2000 notes", "mu2000", d, chord(range(16), [0, 36, 48, 60, 69, 72, 96, 127], 0, 800), 2)
    s.play("mu2000 controllers", "mu2000", d,
           chord(range(16), [60, 64], 0, 1500) + sweep_controllers(range(16), 10), 3)
    sys_items = [(0, xg([0x00, 0x00, 0x7E], [0x00])), (10, xg([0x00, 0x00, 0x00], [0x00, 0x04, 0x00, 0x00])),
                 (20, xg([0x02, 0x01, 0x00], [0x01, 0x10])), (30, xg([0x02, 0x01, 0x20], [0x42, 0x11])),
                 (40, xg([0x02, 0x01, 0x40], [0x05, 0x00])), (50, xg([0x02, 0x01, 0x5A], [0x01])),
                 (60, xg([0x03, 0x00, 0x00], [0x49, 0x00])), (70, xg([0x03, 0x00, 0x0C], [0x00])),
                 (80, xg([0x08, 0x00, 0x07], [0x02])), (90, xg([0x08, 0x09, 0x07], [0x00])),
                 (100, gs([0x40, 0x00, 0x7F], [0x00])), (150, [0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7]),
                 (200, xg([0x00, 0x00, 0x7E], [0x00])), (210, [0xF0, 0x43, 0x10, 0x4C, 0x06, 0x00, 0x00] + [0x41] * 32 + [0xF7]),
                 (220, [0xF0, 0x43, 0x10, 0x4C, 0x07, 0x00, 0x00] + [0x7F] * 48 + [0xF7])]
    s.play("mu2000 sysex", "mu2000", d, sys_items + chord([0, 1, 9], [35, 38, 42, 60], 300, 1200), 2,
           ["--panel-at", "250,1500"])
    # Variation and insertion types switched under a held chord.
    items = chord([0], [48, 60, 67], 1, 4000)
    items += [(0, xg([0x02, 0x01, 0x5A], [0x01])), (0, xg([0x03, 0x00, 0x0C], [0x00]))]
    for i in range(96):
        mm, ll = rng.randrange(0x60), rng.randrange(0x20)
        items.append((5 + 40 * i, xg([rng.choice([[0x02, 0x01, 0x40], [0x03, 0x00, 0x00], [0x03, 0x01, 0x00],
                                                  [0x02, 0x01, 0x00], [0x02, 0x01, 0x20]])][0], [mm, ll])))
        items.append((25 + 40 * i, xg([0x03, rng.randrange(4), rng.randrange(0x60)], [rng.randrange(128)])))
    s.play("mu2000 effect types", "mu2000", d, items, 5)
    for seed in range(2 if s.quick else 6):
        r = random.Random(rng.randrange(1 << 30))
        s.play("mu2000 random %d" % seed, "mu2000", d,
               random_stream(r, 6, list(range(16)), [xg_sysex, gs_sysex], 1500), 7)
    s.run("mu2000 fx-sweep", ["mu2000", "fx-sweep", "--types", "all", "--quick"])


def sweep_benches(s, rng):
    """The standard loads, and the SC-88Pro's with every part through each insertion type."""
    seconds = "1" if s.quick else "2"
    for module, flags in (("sc55", []), ("sc88pro", []), ("cm64", ["--model", "cm64"]),
                          ("cm64", ["--model", "cm32l"]), ("cm64", ["--model", "mt32"]), ("mu2000", [])):
        s.run("bench %s %s" % (module, " ".join(flags)), [module, "--seconds", seconds] + flags, program=s.bench)
    for mm, ll in insertion_types():
        s.run("bench sc88pro --insertion %02X/%02X" % (mm, ll),
              ["sc88pro", "--seconds", seconds, "--insertion", "%02X/%02X" % (mm, ll)], program=s.bench)


def main():
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    build, seed, only, quick = args[0], 1, "", False
    i = 1
    while i < len(args):
        if args[i] == "--seed" and i + 1 < len(args):
            seed = int(args[i + 1])
            i += 2
        elif args[i] == "--only" and i + 1 < len(args):
            only = args[i + 1]
            i += 2
        elif args[i] == "--quick":
            quick = True
            i += 1
        else:
            print(__doc__)
            return 2
    s = Sweep(build, quick)
    for name, fn in (("sc55", sweep_sc55), ("sc88pro", sweep_sc88pro), ("cm64", sweep_cm64), ("mu2000", sweep_mu2000),
                     ("bench", sweep_benches)):
        if name.startswith(only) or only.startswith(name):
            fn(s, random.Random("%d-%s" % (seed, name)))
    print("sweep: %d runs, %d failed" % (s.runs, len(s.failed)))
    for name in s.failed:
        print("  failed: " + name)
    if s.failed:
        print("kits and event files kept in " + s.tmp)
    else:
        subprocess.run(["rm", "-rf", s.tmp])
    return 1 if s.failed else 0


if __name__ == "__main__":
    sys.exit(main())
