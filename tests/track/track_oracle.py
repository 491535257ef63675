#!/usr/bin/python3
"""Where python3-skyfield puts a satellite in a station's sky.

Usage: track_oracle.py TLE_FILE LAT LON HEIGHT_M < times
Each line of stdin an ISO 8601 UTC time; each line out "az el" in degrees
(geometric, no refraction). Skyfield's timescale has a fixed delta T, so
UT1 = UTC, as a tracker without Earth orientation data has it."""
import sys
from datetime import datetime

from skyfield.api import EarthSatellite, load, wgs84

name, line1, line2 = open(sys.argv[1]).read().split('\n')[:3]
ts = load.timescale(builtin=True)
sat = EarthSatellite(line1, line2, name, ts)
here = wgs84.latlon(float(sys.argv[2]), float(sys.argv[3]), elevation_m=float(sys.argv[4]))
for text in sys.stdin:
    when = datetime.fromisoformat(text.strip().replace('Z', '+00:00'))
    alt, az, _ = (sat - here).at(ts.from_datetime(when)).altaz()
    print(f'{az.degrees:.4f} {alt.degrees:.4f}')
