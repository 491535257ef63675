#!/usr/bin/python3
"""Figures of the web console as `rotorctl serve --http` serves it, in front
of rotorsim on loopback (a program of its own, never run by the tests):

  --weight            the page and its files, as they are and as sent (gzip, br)
  --latency SECONDS   from a controller position to the page: rotorsim logs
                      the time of each get-all-angles reply (--verbose), the
                      page in headless Chromium the time each new azimuth
                      reaches its text; each shown value is matched to the
                      reply that carried it
  --cpu N             the bridge's processor time with N clients open, while
                      all is still and while a rotor turns; the clients are
                      Chromium pages (--pages, one browser, a tab each) or
                      plain event-stream readers (--streams)
  --screenshot PNG    the page after a few minutes of pointing, in a window
                      tall enough for the plot (--window WxH)

  bench/web_console_bench.py [--build DIR] --weight --latency 20 --cpu 50 --pages
"""

import argparse
import http.client
import json
import os
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

TOKEN = 'bench-token-0123456789'


def fail(text):
    print('web_console_bench: ' + text, file=sys.stderr)
    sys.exit(1)


class Rig:
    """rotorsim and rotorctl serve with its console, on loopback."""

    def __init__(self, build, tmp, speed, presets=(), sim_flags=()):
        self.tmp = tmp
        self.procs = []
        self.sim_log = os.path.join(tmp, 'sim.err')
        self.sim = self.start([os.path.join(build, 'rotorsim'), '--tcp', '127.0.0.1:0',
                               '--speed', str(speed), *sim_flags],
                              stderr=open(self.sim_log, 'w'))
        sim_port = self.sim.stdout.readline().strip().rsplit(':', 1)[1]
        token_file = os.path.join(tmp, 'token')
        # Only its owner may read it, or the bridge refuses it.
        with open(os.open(token_file, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
            f.write(TOKEN + '\n')
        argv = [os.path.join(build, 'rotorctl'), 'serve', '--listen', '127.0.0.1:0',
                '--tcp', '127.0.0.1:' + sim_port, '--id-file', os.path.join(tmp, 'app-id'),
                '--http', '127.0.0.1:0', '--http-token-file', token_file, '--park', '180,0',
                '--locator', 'JN58td']
        for p in presets:
            argv += ['--preset', p]
        self.bridge = self.start(argv, stderr=open(os.path.join(tmp, 'bridge.err'), 'w'),
                                 env=dict(os.environ, XDG_STATE_HOME=os.path.join(tmp, 'state')))
        self.bridge.stdout.readline()  # listening on ...
        self.url = self.bridge.stdout.readline().strip()
        m = re.match(r'^http://127\.0\.0\.1:(\d+)/$', self.url)
        if not m:
            fail('the bridge printed %r' % self.url)
        self.port = int(m.group(1))
        for _ in range(100):
            if self.api('GET', '/api/position').get('link') == 'up':
                break
            time.sleep(0.05)
        else:
            fail('the bridge did not reach rotorsim')

    def start(self, argv, stderr=None, env=None):
        p = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=stderr, text=True, env=env)
        self.procs.append(p)
        return p

    def api(self, method, path, body=None):
        c = http.client.HTTPConnection('127.0.0.1', self.port, timeout=5)
        headers = {'Authorization': 'Bearer ' + TOKEN}
        if body is not None:
            headers['Content-Type'] = 'application/json'
        c.request(method, path, json.dumps(body) if body is not None else None, headers)
        r = c.getresponse()
        data = r.read()
        c.close()
        return json.loads(data)

    def target(self, az, el):
        self.api('POST', '/api/target', {'az': az, 'el': el})

    def cpu_seconds(self):
        """The bridge's user and system time so far."""
        with open('/proc/%d/stat' % self.bridge.pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')

    def connections(self):
        """Connections to the console open now (ss, from iproute2)."""
        out = subprocess.run(['ss', '-Htn', 'state', 'established', '( sport = :%d )' % self.port],
                             capture_output=True, text=True).stdout
        return len([l for l in out.splitlines() if l.strip()])

    def close(self):
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def browser(tmp, window, chromium, chromedriver, extra=()):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for f in ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--disable-extensions',
              '--no-default-browser-check', '--window-size=' + window.replace('x', ','),
              '--user-data-dir=' + os.path.join(tmp, 'profile'),
              # Only loopback: NAME.test names (pages of their own origin) lead
              # there, nothing else resolves.
              '--host-resolver-rules=MAP *.test 127.0.0.1, MAP * ~NOTFOUND, EXCLUDE 127.0.0.1',
              *extra]:
        options.add_argument(f)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    service = Service(executable_path=chromedriver, log_path=os.path.join(tmp, 'chromedriver.log'))
    d = webdriver.Chrome(service=service, options=options)
    d.set_page_load_timeout(30)
    return d


def open_page(d, rig, host='127.0.0.1'):
    d.get(rig.url.replace('127.0.0.1', host) + '#token=' + TOKEN)
    for _ in range(200):
        if d.execute_script('return document.querySelector(\'[data-testid="az"]\').textContent')[0].isdigit():
            return
        time.sleep(0.05)
    fail('the page shows no position')


# ---- page weight -------------------------------------------------------------

def weight(rig):
    """Each file's body as it is and as sent to a client that accepts gzip,
    and one that accepts Brotli too (as Chromium does)."""
    files = ['/', '/geo.js', '/app.js', '/app.css', '/icon.svg', '/land.json']
    encodings = ('identity', 'gzip', 'gzip, deflate, br')
    totals = [0] * len(encodings)
    rows = []
    for path in files:
        cells = []
        for k, enc in enumerate(encodings):
            req = urllib.request.Request(rig.url.rstrip('/') + path, headers={'Accept-Encoding': enc})
            with urllib.request.urlopen(req, timeout=5) as r:
                size = len(r.read())
                cells.append('%6d %-8s' % (size, r.headers.get('Content-Encoding', '') or 'as is'))
            totals[k] += size
        rows.append('  %-10s %s' % (path, ' '.join(cells)))
    print('page weight (body bytes: as they are / Accept-Encoding: gzip / gzip, deflate, br):')
    print('\n'.join(rows))
    print('  total      %s' % ' '.join('%6d %-8s' % (t, '') for t in totals))


# ---- latency -----------------------------------------------------------------

def controller_replies(path, day):
    """(time in ms since 1970, azimuth) of each get-all-angles reply rotorsim logged."""
    out = []
    pat = re.compile(r'^(\d\d):(\d\d):(\d\d)\.(\d{3}) tcp tx get-all-rotor-angles \[\d+\] (.*)$')
    with open(path) as f:
        for line in f:
            m = pat.match(line.strip())
            if not m:
                continue
            h, mi, s, ms = (int(m.group(k)) for k in range(1, 5))
            b = bytes(int(x, 16) for x in m.group(5).split())
            az = struct.unpack('<f', b[8:12])[0]
            out.append((day + ((h * 60 + mi) * 60 + s) * 1000 + ms, az))
    return out


def latency(rig, seconds, args):
    d = browser(rig.tmp, '1200x1000', args.chromium, args.chromedriver)
    try:
        open_page(d, rig)
        d.execute_script('''
            window.seen = [];
            const az = document.querySelector('[data-testid="az"]');
            new MutationObserver(() => seen.push([performance.timeOrigin + performance.now(),
                                                  az.textContent])).observe(az, {childList: true,
                                                  characterData: true, subtree: true});''')
        # Half a turn: the bridge takes the nearest equivalent of a target,
        # so 179 from 0 is a long way round, not a step back.
        rig.target(179, 0)
        time.sleep(seconds)
        seen = d.execute_script('return window.seen')
    finally:
        d.quit()
    # rotorsim stamps its lines in local time to the millisecond.
    now = time.time()
    lt = time.localtime(now)
    day = (int(now) - (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec)) * 1000
    replies = controller_replies(rig.sim_log, day)
    delays = []
    previous = None
    for t_page, text in seen:
        # Each new azimuth once: the text is set anew for every event.
        if text == previous:
            continue
        previous = text
        try:
            shown = float(text)
        except ValueError:
            continue
        # The latest reply before the page showed it that rounds to the shown
        # text (while turning, readings are degrees apart).
        best = None
        for t_sim, az in replies:
            if t_sim > t_page + 1:
                break
            if abs(round(az, 2) - shown) <= 0.051:
                best = t_sim
        if best is not None:
            delays.append(t_page - best)
    moving = sorted(delays)
    if len(moving) < 10:
        fail('too few matched positions (%d of %d shown)' % (len(moving), len(seen)))
    q = lambda p: moving[min(len(moving) - 1, int(p * len(moving)))]
    print('controller position to page, while turning (%d positions shown in %.0f s, %.1f a second):'
          % (len(moving), seconds, len(moving) / seconds))
    print('  min %.1f ms, median %.1f ms, 95th percentile %.1f ms, max %.1f ms' %
          (moving[0], statistics.median(moving), q(0.95), moving[-1]))


# ---- CPU with many clients ---------------------------------------------------

def stream_reader(port, stop, counts, k):
    c = http.client.HTTPConnection('127.0.0.1', port, timeout=30)
    c.request('GET', '/api/events', headers={'Authorization': 'Bearer ' + TOKEN})
    r = c.getresponse()
    while not stop.is_set():
        line = r.fp.readline()
        if not line:
            break
        if line.startswith(b'data: '):
            counts[k] += 1
    c.close()


def cpu(rig, n, pages, args):
    stop = threading.Event()
    counts = [0] * n
    threads = []
    d = None
    if pages:
        # One browser, a tab each, renderers shared so 50 fit in memory. A
        # browser holds 6 connections to a host at most, so each tab has a
        # host name of its own (pageK.test, leading to 127.0.0.1), as 50
        # browsers on 50 machines would each have their own.
        d = browser(rig.tmp, '1200x1000', args.chromium, args.chromedriver,
                    ['--renderer-process-limit=%d' % args.renderers])
        for k in range(n):
            if k:
                d.switch_to.new_window('tab')
            open_page(d, rig, 'page%d.test' % k)
        if rig.api('GET', '/api/position') is None:
            fail('the bridge does not answer')
    else:
        for k in range(n):
            t = threading.Thread(target=stream_reader, args=(rig.port, stop, counts, k), daemon=True)
            t.start()
            threads.append(t)
    time.sleep(3)
    what = ('%d Chromium pages (tabs of one headless browser, %d renderer processes at most, '
            'each its own host name)' % (n, args.renderers)) if pages else '%d event-stream clients' % n
    results = []
    for label, az in (('still', None), ('turning', 179)):
        if az is not None:
            rig.target(az, 0)
            time.sleep(1)
        c0, t0 = rig.cpu_seconds(), time.monotonic()
        before = sum(counts)
        time.sleep(args.cpu_seconds)
        c1, t1 = rig.cpu_seconds(), time.monotonic()
        open_now = rig.connections()
        moving = rig.api('GET', '/api/position')['moving']
        if az is not None and not moving:
            print('  (the rotor stopped before the end of the window)')
        events = (sum(counts) - before) / (t1 - t0) if not pages else None
        results.append((label, 100 * (c1 - c0) / (t1 - t0), events, open_now))
    stop.set()
    if d:
        d.quit()
    print("the bridge's CPU with %s, over %.0f s each:" % (what, args.cpu_seconds))
    for label, pct, events, open_now in results:
        extra = ', %.0f events/s delivered' % events if events is not None else ''
        print('  %-8s %.2f %% of one core (%d connections open)%s' % (label, pct, open_now, extra))


# ---- screenshot --------------------------------------------------------------

def screenshot(rig, path, window, args):
    d = browser(rig.tmp, window, args.chromium, args.chromedriver)
    try:
        open_page(d, rig)
        # A pass: a few targets over some minutes, as a tracker would, each
        # held a while once reached.
        for az, el in ((40, 10), (120, 35), (200, 60), (250, 25), (300, 10)):
            rig.target(az, el)
            time.sleep(1)
            deadline = time.monotonic() + 90
            while rig.api('GET', '/api/position')['moving'] and time.monotonic() < deadline:
                time.sleep(0.5)
            time.sleep(15)
        rig.target(330, 20)
        time.sleep(5)
        d.save_screenshot(path)
    finally:
        d.quit()
    print('wrote ' + path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument('--build', default=os.path.join(here, '..', 'build', 'bin'),
                    help='where rotorctl and rotorsim are (build/bin)')
    ap.add_argument('--weight', action='store_true')
    ap.add_argument('--latency', type=float, metavar='SECONDS')
    ap.add_argument('--cpu', type=int, metavar='N')
    kind = ap.add_mutually_exclusive_group()
    kind.add_argument('--pages', action='store_true', help='--cpu with Chromium pages')
    kind.add_argument('--streams', action='store_true', help='--cpu with event-stream readers (default)')
    ap.add_argument('--renderers', type=int, default=8, help='renderer processes for --pages')
    ap.add_argument('--cpu-seconds', type=float, default=20)
    ap.add_argument('--screenshot', metavar='PNG')
    ap.add_argument('--window', default='1200x2000')
    ap.add_argument('--chromium', default=shutil.which('chromium'))
    ap.add_argument('--chromedriver', default=shutil.which('chromedriver'))
    args = ap.parse_args()
    needs_browser = args.latency or args.screenshot or (args.cpu and args.pages)
    if needs_browser and (not args.chromium or not args.chromedriver):
        fail('chromium and chromedriver are needed')

    with tempfile.TemporaryDirectory() as tmp:
        if args.weight or args.latency:
            rig = Rig(args.build, tmp, 10, sim_flags=['--verbose'])
            try:
                if args.weight:
                    weight(rig)
                if args.latency:
                    latency(rig, args.latency, args)
            finally:
                rig.close()
        if args.cpu:
            rig = Rig(args.build, tmp, 8)
            try:
                cpu(rig, args.cpu, args.pages, args)
            finally:
                rig.close()
        if args.screenshot:
            rig = Rig(args.build, tmp, 3, presets=['North=0,0', 'Beacon=231.5,2', 'Moon rise=95.5,10'])
            try:
                screenshot(rig, args.screenshot, args.window, args)
            finally:
                rig.close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
