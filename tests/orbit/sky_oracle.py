#!/usr/bin/python3
"""Look angles and passes by python3-skyfield, the Sun and the Moon by
python3-ephem (no refraction), for the satellites and stations below.

Usage: sky_oracle.py OUT_FILE
Tab-separated lines of OUT_FILE:
  WINDOW from to                      (Unix seconds)
  SAT name line1 line2
  STATION name lat lon height_m
  LOOK sat station t az el range_km
  PASS sat station min_el aos tca max_el los   (aos "start": up at from)
  UP sat station min_el                        (up the whole window, no events)
  BODY sun|moon station t az el
Skyfield's timescale has a fixed delta T of TT - UTC, so UT1 = UTC, as a
tracker without Earth orientation data has it; nothing is downloaded."""
import datetime as dt
import math
import sys

import ephem
from skyfield.api import EarthSatellite, load, wgs84

SATS = [
    ('LOW', '1 25544U 98067A   27004.41666667  .00016717  00000-0  10270-3 0  9990',
            '2 25544  51.6400 120.0000 0005000  90.0000 270.0000 15.50000000480007'),
    ('SUNSYNC', '1 43013U 17073A   27003.87500000  .00000035  00000-0  20000-4 0  9995',
                '2 43013  98.7000  45.0000 0012000 200.0000 160.0000 14.20000000460005'),
    ('MOLNIYA', '1 40296U 14069A   27003.50000000  .00000120  00000-0  10000-3 0  9995',
                '2 40296  63.4000 300.0000 7000000 270.0000  10.0000  2.00600000 70001'),
    ('GEO', '1 41866U 16071A   27004.00000000 -.00000270  00000-0  00000+0 0  9992',
            '2 41866   0.0500  80.0000 0002000 150.0000 210.0000  1.00270000 30004'),
]
STATIONS = [
    ('midlat', 48.2082, 16.3738, 190.0),
    ('highlat', 69.6492, 18.9553, 100.0),
    ('south', -33.8688, 151.2093, 40.0),
    ('equator-high', -0.2298, -78.5250, 2850.0),
]
START = dt.datetime(2027, 1, 4, 12, 0, 0, tzinfo=dt.timezone.utc)
HOURS = 24
MIN_ELS = (0.0, 10.0)
LOOK_STEP = 600  # s
TT_MINUS_UTC = 69.184  # 37 leap seconds + 32.184 s

ts = load.timescale(builtin=True, delta_t=TT_MINUS_UTC)
out = []


def unix(t):
    return (t.utc_datetime() - dt.datetime(1970, 1, 1, tzinfo=dt.timezone.utc)).total_seconds()


def at(seconds):
    return ts.from_datetime(START + dt.timedelta(seconds=seconds))


def refine(diff, t, min_el, rising):
    # find_events places rises and sets to about a second, and over a long
    # window at a minimum above 0 sometimes a minute off; the crossing
    # nearest to its time, bisected on skyfield's own altitude, is good to a
    # millisecond.
    def above(seconds):
        return diff.at(ts.tt_jd(t.tt + seconds / 86400.0)).altaz()[0].degrees > min_el
    offsets = [2.0 * k for k in range(-90, 91)]
    alt = diff.at(ts.tt_jd([t.tt + x / 86400.0 for x in offsets])).altaz()[0].degrees
    brackets = [(offsets[k], offsets[k + 1]) for k in range(len(offsets) - 1)
                if (alt[k] > min_el) != rising and (alt[k + 1] > min_el) == rising]
    a, b = min(brackets, key=lambda ab: abs(ab[0]))
    while b - a > 1e-3:
        m = (a + b) / 2
        if above(m) == rising:
            b = m
        else:
            a = m
    return ts.tt_jd(t.tt + (a + b) / 2 / 86400.0)


def passes(sat, topos, t0, t1, min_el):
    # Searched a day past t1 so that a pass up at t1 gets its set.
    times, events = sat.find_events(topos, t0, ts.tt_jd(t1.tt + 1.0), altitude_degrees=min_el)
    found, current = [], None
    diff = sat - topos
    for t, e in zip(times, events):
        if e != 1:
            t = refine(diff, t, min_el, e == 0)
        if e == 0:
            current = {'aos': unix(t), 'tca': None, 'max': -99.0}
        elif current is None:
            current = {'aos': 'start', 'tca': None, 'max': -99.0}
        if e == 1:
            el = diff.at(t).altaz()[0].degrees
            if el > current['max']:
                current['tca'], current['max'] = unix(t), el
        if e == 2:
            current['los'] = unix(t)
            if current['aos'] == 'start' or current['aos'] <= unix(t1):
                found.append(current)
            current = None
    return found


def main():
    window = (unix(at(0)), unix(at(HOURS * 3600)))
    out.append('WINDOW\t%.3f\t%.3f' % window)
    for name, l1, l2 in SATS:
        out.append('SAT\t%s\t%s\t%s' % (name, l1, l2))
    for st in STATIONS:
        out.append('STATION\t%s\t%.6f\t%.6f\t%.1f' % st)
    t0, t1 = at(0), at(HOURS * 3600)
    for name, l1, l2 in SATS:
        sat = EarthSatellite(l1, l2, name, ts)
        for st_name, lat, lon, h in STATIONS:
            topos = wgs84.latlon(lat, lon, elevation_m=h)
            diff = sat - topos
            for s in range(0, HOURS * 3600 + 1, LOOK_STEP):
                t = at(s)
                alt, az, distance = diff.at(t).altaz()
                out.append('LOOK\t%s\t%s\t%.3f\t%.9f\t%.9f\t%.6f' % (
                    name, st_name, unix(t), az.degrees, alt.degrees, distance.km))
            for min_el in MIN_ELS:
                found = passes(sat, topos, t0, t1, min_el)
                if not found and diff.at(t0).altaz()[0].degrees > min_el:
                    out.append('UP\t%s\t%s\t%.1f' % (name, st_name, min_el))
                for p in found:
                    aos = p['aos'] if p['aos'] == 'start' else '%.3f' % p['aos']
                    out.append('PASS\t%s\t%s\t%.1f\t%s\t%.3f\t%.6f\t%.3f' % (
                        name, st_name, min_el, aos, p['tca'], p['max'], p['los']))

    # The Sun and the Moon over a year, at odd hours.
    for st_name, lat, lon, h in STATIONS:
        obs = ephem.Observer()
        obs.lat, obs.lon, obs.elevation = math.radians(lat), math.radians(lon), h
        obs.pressure = 0
        for k in range(0, 365 * 24, 37):
            when = START + dt.timedelta(hours=k, minutes=k % 60)
            obs.date = ephem.Date(when.replace(tzinfo=None))
            for body_name, body in (('sun', ephem.Sun()), ('moon', ephem.Moon())):
                body.compute(obs)
                out.append('BODY\t%s\t%s\t%.3f\t%.9f\t%.9f' % (
                    body_name, st_name, when.timestamp(), math.degrees(body.az), math.degrees(body.alt)))

    with open(sys.argv[1], 'w') as f:
        f.write('\n'.join(out) + '\n')


main()
