#!/usr/bin/python3
"""Writes, for each case of the verification set that python3-sgp4 ships, the
times at which the case is listed (its epoch, then start to stop by the
step) up to the first failure, each with python3-sgp4's error code at it.

Usage: sgp4_errors.py OUT_FILE
First line of OUT_FILE: the folder of the verification set. Then per case:
"CASE SATNUM" and one "TSINCE ERROR" line per time."""
import os
import sys

import sgp4
from sgp4.api import Satrec, WGS72


def times(start, stop, step):
    # The listing's order: the epoch, then from start by step, the last
    # clamped to stop.
    yield 0.0
    t = start
    if abs(t) > 1e-8:
        t -= step
    while t < stop:
        t += step
        if t > stop:
            t = stop
        yield t


def main():
    folder = os.path.dirname(sgp4.__file__)
    out = [folder]
    with open(os.path.join(folder, 'SGP4-VER.TLE')) as f:
        lines = [line.rstrip('\n') for line in f if line[:2] in ('1 ', '2 ')]
    for l1, l2 in zip(lines[0::2], lines[1::2]):
        sat = Satrec.twoline2rv(l1, l2[:69], WGS72)
        start, stop, step = (float(x) for x in l2[69:].split())
        out.append('CASE %s' % l1[2:7].strip())
        for t in times(start, stop, step):
            e, _, _ = sat.sgp4_tsince(t)
            out.append('%.8f %d' % (t, e))
            if e != 0:
                break
    with open(sys.argv[1], 'w') as f:
        f.write('\n'.join(out) + '\n')


main()
