#!/usr/bin/python3
"""The web console's page in Debian's headless Chromium, through
chromium-driver and python3-selenium, against `rotorctl serve --http` over
rotorsim: it shows the live position and follows the rotor without a
reload, the form, a click on the rose, Stop, Park and a preset move the
controller, a target a tracker sets over rotctld shows, it fits a phone's
width with Stop in reach, Escape and Space stop, the jog buttons turn while
held, a click on the great-circle map and a locator point the right way
with the right distance, the rose and the map work from the keyboard, the
target marks go with the target, changes of state are announced, eight tabs
stay live, axe-core finds nothing in either colour scheme, the page weighs
under 100 KB as sent, the settings are asked for again when the first
request fails, a lost link greys the readings, the browser console
stays free of errors, and the token form works and says what the bridge
said. Exits 77 (skipped) where Chromium or Selenium is missing.

  page_test.py --rotorctl rotorctl --rotorsim rotorsim [--npm-cache DIR]
               [--screenshot PNG] [--phone-screenshot PNG] [--window WxH]

axe-core comes from npm, installed into --npm-cache (the build folder's
npm/ by default); without npm that one check is skipped, saying so.
"""

import argparse
import json
import math
import os
import re
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77
# The station: Munich's square, and the places the map is tried on.
STATION_LOCATOR = 'JN58td'
STATION = (48.125 + 1.25 / 60, 11.625)  # the middle of JN58td, worked by hand
NEW_YORK = (40.7128, -74.0060)
AXE_PACKAGE = 'axe-core@4.10.3'
SYDNEY = (-33.8688, 151.2093)  # in QF56od
# Munich at night; the Sun rises there at 07:0x UTC in January.
TRACK_CLOCK = '2027-01-04T20:00:00Z'


class Failed(Exception):
    pass


def wait_for(what, pred, timeout=15.0, step=0.05):
    """Polls pred until it holds; fails naming what after timeout seconds."""
    end = time.monotonic() + timeout
    while True:
        got = pred()
        if got:
            return got
        if time.monotonic() > end:
            raise Failed('timed out waiting for ' + what)
        time.sleep(step)


def read_state(path):
    try:
        with open(path) as f:
            return dict(line.strip().split('=', 1) for line in f if '=' in line)
    except OSError:
        return {}


class Rig:
    """rotorsim, the bridge with its console over it, and headless Chromium
    on the console's page."""

    def __init__(self, args, tmp):
        self.tmp = tmp
        self.state_path = os.path.join(tmp, 'state')
        self.procs = []
        self.sim = self.start([args.rotorsim, '--tcp', '127.0.0.1:0', '--speed', '30',
                               '--state-file', self.state_path])
        sim_port = self.sim.stdout.readline().strip().rsplit(':', 1)[1]
        self.token = secrets.token_hex(16)
        token_file = os.path.join(tmp, 'token')
        # Only its owner may read it, or the bridge refuses it.
        with open(os.open(token_file, os.O_WRONLY | os.O_CREAT, 0o600), 'w') as f:
            f.write(self.token + '\n')
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(tmp, 'state-home'))
        self.bridge = self.start([args.rotorctl, 'serve', '--listen', '127.0.0.1:0',
                                  '--tcp', '127.0.0.1:' + sim_port,
                                  '--http', '127.0.0.1:0', '--http-token-file', token_file,
                                  '--preset', 'South=180,20', '--park', '10,5',
                                  '--locator', STATION_LOCATOR, '--beamwidth', '40',
                                  # The Sun tracked, on a clock at night: the
                                  # next pass is hours away and moves nothing.
                                  '--track', 'sun', '--clock', TRACK_CLOCK], env)
        listening = self.bridge.stdout.readline().strip()
        m = re.match(r'^listening on 127\.0\.0\.1:(\d+)$', listening)
        if not m:
            raise Failed('the bridge printed %r' % listening)
        self.rotctld_port = int(m.group(1))
        self.url = self.bridge.stdout.readline().strip()
        if not re.match(r'^http://127\.0\.0\.1:\d+/$', self.url):
            raise Failed('the bridge printed %r for its console' % self.url)
        self.window = args.window
        self.driver = self.browser(args)

    def start(self, argv, env=None):
        p = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True, env=env)
        self.procs.append(p)
        return p

    def browser(self, args):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        options = webdriver.ChromeOptions()
        options.binary_location = args.chromium
        flags = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--disable-extensions',
                 '--no-default-browser-check', '--window-size=' + self.window.replace('x', ','),
                 '--user-data-dir=' + os.path.join(self.tmp, 'profile'),
                 # Nothing but loopback, whatever Chromium would look up.
                 '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1']
        if os.geteuid() == 0:
            flags.append('--no-sandbox')
        for f in flags:
            options.add_argument(f)
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        service = Service(executable_path=args.chromedriver,
                          log_path=os.path.join(self.tmp, 'chromedriver.log'))
        driver = webdriver.Chrome(service=service, options=options)
        driver.set_page_load_timeout(20)
        driver.set_script_timeout(10)
        return driver

    def close(self):
        try:
            self.driver.quit()
        except Exception:
            pass
        for p in reversed(self.procs):
            p.terminate()
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()

    # ---- the controller, by rotorsim's state file ----

    def state(self, key):
        v = read_state(self.state_path).get(key)
        return float(v) if v is not None else None

    def targets(self):
        return self.state('rotor0_target'), self.state('rotor1_target')

    def aimed_at(self, az, el):
        """The controller's targets look that way: the bridge may choose
        another turn of the azimuth within the rotor's range."""
        t_az, t_el = self.targets()
        return t_az is not None and t_el == el and (t_az - az) % 360 == 0

    def moving(self):
        return self.state('rotor0_moving') == 1 or self.state('rotor1_moving') == 1

    # ---- the page ----

    def by_id(self, testid):
        from selenium.webdriver.common.by import By
        return self.driver.find_element(By.CSS_SELECTOR, '[data-testid="%s"]' % testid)

    def shown(self, testid):
        try:
            return float(self.by_id(testid).text)
        except ValueError:
            return None

    def rotctld(self, line):
        """One request of a tracker over the bridge's rotctld port; its reply."""
        with socket.create_connection(('127.0.0.1', self.rotctld_port), timeout=5) as c:
            c.sendall(line.encode() + b'\n')
            return c.recv(128).decode()

    def type_into(self, testid, text):
        box = self.by_id(testid)
        box.clear()
        box.send_keys(text)


def near(a, b, tol):
    return a is not None and b is not None and abs(a - b) <= tol


def turn_apart(a, b):
    """Degrees between two azimuths, whatever turn each is on."""
    return abs((a - b + 180) % 360 - 180)


def geodesic(p, q):
    """Distance (km) and initial bearing from p to q, each (lat, lon), on
    the WGS84 ellipsoid (Vincenty's inverse formula): the page's spherical
    figures are checked against it."""
    a, f = 6378137.0, 1 / 298.257223563
    b = (1 - f) * a
    big_l = math.radians(q[1] - p[1])
    u1 = math.atan((1 - f) * math.tan(math.radians(p[0])))
    u2 = math.atan((1 - f) * math.tan(math.radians(q[0])))
    su1, cu1, su2, cu2 = math.sin(u1), math.cos(u1), math.sin(u2), math.cos(u2)
    lam = big_l
    for _ in range(200):
        sl, cl = math.sin(lam), math.cos(lam)
        ss = math.hypot(cu2 * sl, cu1 * su2 - su1 * cu2 * cl)
        cs = su1 * su2 + cu1 * cu2 * cl
        sigma = math.atan2(ss, cs)
        sa = cu1 * cu2 * sl / ss
        c2a = 1 - sa * sa
        c2m = cs - 2 * su1 * su2 / c2a if c2a else 0.0
        c = f / 16 * c2a * (4 + f * (4 - 3 * c2a))
        before = lam
        lam = big_l + (1 - c) * f * sa * (sigma + c * ss * (c2m + c * cs * (2 * c2m * c2m - 1)))
        if abs(lam - before) < 1e-12:
            break
    u_sq = c2a * (a * a - b * b) / (b * b)
    big_a = 1 + u_sq / 16384 * (4096 + u_sq * (-768 + u_sq * (320 - 175 * u_sq)))
    big_b = u_sq / 1024 * (256 + u_sq * (-128 + u_sq * (74 - 47 * u_sq)))
    ds = big_b * ss * (c2m + big_b / 4 * (cs * (2 * c2m * c2m - 1) - big_b / 6 * c2m *
                                          (4 * ss * ss - 3) * (4 * c2m * c2m - 3)))
    km = b * big_a * (sigma - ds) / 1000
    bearing = math.degrees(math.atan2(cu2 * math.sin(lam), cu1 * su2 - su1 * cu2 * math.cos(lam)))
    return km, bearing % 360


def map_point(p, q):
    """Where q lies on an azimuthal equidistant map centred on p, as
    (bearing, fraction of the way from the middle to the edge): the map's
    own definition, on a sphere."""
    p1, p2 = math.radians(p[0]), math.radians(q[0])
    dl = math.radians(q[1] - p[1])
    h = math.sin((p2 - p1) / 2) ** 2 + math.cos(p1) * math.cos(p2) * math.sin(dl / 2) ** 2
    angle = 2 * math.asin(math.sqrt(h))
    bearing = math.degrees(math.atan2(math.sin(dl) * math.cos(p2),
                                      math.cos(p1) * math.sin(p2) - math.sin(p1) * math.cos(p2) * math.cos(dl)))
    return bearing % 360, angle / math.pi


def shown_km(rig):
    digits = re.sub(r'[^0-9]', '', rig.by_id('distance').text)
    return float(digits) if digits else None


def readout(rig):
    """The bearing and the rotor's own azimuth as shown, read together."""
    got = rig.driver.execute_script(
        'return [document.querySelector(\'[data-testid="bearing"]\').textContent,'
        ' document.querySelector(\'[data-testid="az"]\').textContent]')
    try:
        return float(got[0]), float(got[1])
    except ValueError:
        return None, None


def check_bearing(rig):
    bearing, az = readout(rig)
    if bearing is None or not 0 <= bearing < 360 or turn_apart(bearing, az) > 0.0511:
        raise Failed('the bearing %s is not the rotor\'s %s within 0..360' % (bearing, az))
    return bearing, az


def page_at_rotor(rig, what, timeout=5):
    """Waits for the page to show the azimuth the controller has (tenths of
    its thousandths, and a little for the float)."""
    try:
        wait_for(what, lambda: near(readout(rig)[1], rig.state('rotor0_angle'), 0.0511), timeout=timeout)
    except Failed as e:
        raise Failed('%s: the page shows %s (link %s), the controller %s' % (
            e, readout(rig)[1], rig.by_id('link').text, rig.state('rotor0_angle')))


def marks(rig):
    from selenium.webdriver.common.by import By
    return len(rig.driver.find_elements(By.CSS_SELECTOR, '[data-testid="target-mark"]'))


def check_page(rig, screenshot, phone_screenshot):
    d = rig.driver
    d.get(rig.url + '#token=' + rig.token)
    d.execute_script('window.stillTheSamePage = true')

    # The live position, the one the controller has.
    wait_for('a position on the page', lambda: rig.shown('az') is not None)
    if not near(rig.shown('az'), rig.state('rotor0_angle'), 0.2):
        raise Failed('page shows az %s, controller %s' % (rig.shown('az'), rig.state('rotor0_angle')))
    wait_for('the link shown up', lambda: 'up' in rig.by_id('link').text)
    if d.execute_script('return location.hash') != '':
        raise Failed('the token stays in the address bar')
    if d.execute_script('return sessionStorage.getItem("rotorctl-token")') != rig.token:
        raise Failed('the token is not kept for the tab')

    # The form moves the controller; the page follows without a reload.
    rig.type_into('target-az', '90')
    rig.type_into('target-el', '30')
    rig.by_id('target-submit').click()
    wait_for('targets 90, 30 at the controller', lambda: rig.targets() == (90.0, 30.0))
    seen = []

    def followed():
        v = rig.shown('az')
        if v is not None and (not seen or v != seen[-1]):
            seen.append(v)
        return near(v, 90, 0.05)
    wait_for('the page at azimuth 90', followed, timeout=10)
    if len(seen) < 4 or seen != sorted(seen):
        raise Failed('the page did not follow the rotor: %s' % seen)
    wait_for('elevation 30 shown', lambda: near(rig.shown('el'), 30, 0.05), timeout=5)
    if rig.shown('shown-target-az') != 90:
        raise Failed('the target is not shown')
    check_bearing(rig)

    # A click on the rose's west side sets azimuth 270, the elevation kept
    # (half a turn from 90: either way round is the nearest).
    from selenium.webdriver.common.action_chains import ActionChains
    rose = rig.by_id('compass')
    ActionChains(d).move_to_element_with_offset(rose, -int(rose.size['width'] * 0.35), 0).click().perform()
    wait_for('azimuth target 270 from the rose',
             lambda: near((rig.targets()[0] - 270 + 180) % 360 - 180, 0, 1.5) and rig.targets()[1] == 30.0,
             timeout=5)

    # Stop while it turns.
    wait_for('the rotor turning', lambda: rig.moving() and abs(rig.state('rotor0_angle') - 90) > 10, timeout=10)
    if marks(rig) != 2:
        raise Failed('%d target marks while both targets are set' % marks(rig))
    rig.by_id('stop').click()
    wait_for('the rotors stopped', lambda: not rig.moving(), timeout=3)
    wait_for('the target marks gone after Stop', lambda: marks(rig) == 0, timeout=5)
    if rig.by_id('shown-target-az').text != '–':
        raise Failed('a target is still shown after Stop')
    stopped = rig.state('rotor0_angle')
    time.sleep(0.4)
    if not near(rig.state('rotor0_angle'), stopped, 0.01) or stopped > 265:
        raise Failed('Stop did not stop the rotor (%s)' % stopped)
    # The page shows tenths of the API's thousandths of the controller's
    # 32-bit angle, the state file thousandths: half a tenth apart at most,
    # and the thousandths' rounding on both sides.
    try:
        wait_for('the page at the stopped position', lambda: near(rig.shown('az'), stopped, 0.0511), timeout=5)
    except Failed as e:
        raise Failed('%s: the page shows %s (link %s), the controller %s, stopped at %s' % (
            e, rig.shown('az'), rig.by_id('link').text, rig.state('rotor0_angle'), stopped))

    # Park, then a preset.
    rig.by_id('park').click()
    wait_for('the park targets', lambda: rig.aimed_at(10, 5), timeout=5)
    from selenium.webdriver.common.by import By
    south = [b for b in d.find_elements(By.CSS_SELECTOR, '[data-testid="preset"]') if b.text == 'South']
    if not south:
        raise Failed('no preset button')
    south[0].click()
    wait_for('the preset targets', lambda: rig.aimed_at(180, 20), timeout=5)
    plotted = 'return document.getElementById("plot-az").getAttribute("points").split(" ").length'
    try:
        wait_for('motion in the plot', lambda: d.execute_script(plotted) > 5, timeout=5)
    except Failed:
        print(d.execute_script('return document.getElementById("plot").outerHTML'))
        console_errors(rig)
        raise
    # A tracker's target, over rotctld: the page shows it too.
    if rig.rotctld('P 200 25').strip() != 'RPRT 0':
        raise Failed('rotctld refused P 200 25')
    wait_for('the tracker\'s target on the page',
             lambda: rig.shown('shown-target-az') == 200 and rig.shown('shown-target-el') == 25,
             timeout=5)
    if not d.execute_script('return window.stillTheSamePage === true'):
        raise Failed('the page was reloaded')
    if screenshot:
        wait_for('the rotor near its target', lambda: near(rig.shown('az'), 200, 40), timeout=10)
        d.save_screenshot(screenshot)

    # A phone's width: nothing wider than the screen, the rose still large.
    d.set_window_size(390, 844)
    time.sleep(0.3)
    overflow = d.execute_script(
        'return document.documentElement.scrollWidth - document.documentElement.clientWidth')
    if overflow > 1:
        raise Failed('the page is %d px wider than a phone' % overflow)
    if rig.by_id('compass').size['width'] < 250:
        raise Failed('the rose is too small on a phone')
    if phone_screenshot:
        d.save_screenshot(phone_screenshot)
    d.set_window_size(*[int(v) for v in rig.window.split('x')])


STOP_ON_TOP = r"""
const b = document.querySelector('[data-testid="stop"]').getBoundingClientRect();
const x = b.left + b.width / 2, y = b.top + b.height / 2;
const top = document.elementFromPoint(x, y);
return {inside: b.top >= 0 && b.bottom <= innerHeight && b.left >= 0 && b.right <= innerWidth,
        onTop: !!top && top.closest('[data-testid="stop"]') !== null, bottom: b.bottom, height: innerHeight};
"""


def start_turning(rig, az=300, el=40):
    """A long move set by a tracker, under way."""
    if rig.rotctld('P %d %d' % (az, el)).strip() != 'RPRT 0':
        raise Failed('rotctld refused P %d %d' % (az, el))
    wait_for('the rotors turning', rig.moving, timeout=5)
    wait_for('the page showing the move', lambda: rig.by_id('moving').text.startswith('moving'), timeout=5)
    wait_for('"moving" announced', lambda: rig.by_id('announce').get_attribute('textContent') == 'moving',
             timeout=5)


def far_side(rig):
    """A target half a turn or so from where the azimuth is."""
    return 300 if (rig.state('rotor0_angle') or 0) % 360 < 200 else 100


def check_stop_in_reach(rig):
    """On a 390x844 phone Stop is on screen wherever the page is scrolled;
    Escape stops wherever the focus is, Space where no field has it."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    d = rig.driver
    d.set_window_size(390, 844)
    try:
        for where in ('0', 'innerHeight', 'document.documentElement.scrollHeight'):
            d.execute_script('window.scrollTo(0, %s)' % where)
            got = d.execute_script(STOP_ON_TOP)
            if not got['inside'] or not got['onTop']:
                raise Failed('Stop is out of reach on a phone, scrolled to %s: %s' % (where, got))
        d.execute_script('window.scrollTo(0, 0)')
        focus = {
            # Where the fixed Stop does not cover it.
            'target-az': lambda: d.execute_script('arguments[0].scrollIntoView({block: "center"});'
                                                  'arguments[0].focus()', rig.by_id('target-az')),
            'map': lambda: d.execute_script('document.querySelector(\'[data-testid="map"]\').focus()'),
            None: lambda: d.execute_script('document.activeElement.blur()'),
        }
        cases = [
            ('Escape in the target form', 'target-az', Keys.ESCAPE),
            ('Escape on the map', 'map', Keys.ESCAPE),
            ('Space with no field focused', None, Keys.SPACE),
        ]
        for what, field, key in cases:
            start_turning(rig, far_side(rig))
            focus[field]()
            ActionChains(d).send_keys(key).perform()
            wait_for('the rotors stopped by ' + what, lambda: not rig.moving(), timeout=5)
            wait_for('the target marks gone after ' + what, lambda: marks(rig) == 0, timeout=5)
            wait_for('"stopped" announced after ' + what, lambda: rig.by_id('announce').get_attribute(
                'textContent').startswith('stopped at '), timeout=5)
    finally:
        d.execute_script('window.scrollTo(0, 0)')
        d.set_window_size(*[int(v) for v in rig.window.split('x')])
    rig.by_id('target-az').clear()


def nearest_turn(start, direction, low=-180.0, high=540.0):
    """The turn of direction nearest start within low..high, a tie going
    to the one nearer the middle of the range: what a single target gets."""
    middle = (low + high) / 2
    turns = [direction + 360 * k for k in range(-2, 3) if low <= direction + 360 * k <= high]
    return min(turns, key=lambda t: (abs(t - start), abs(t - middle)))


def check_short_way(rig):
    """A target typed into the form goes the nearest way round from where
    the rotor stands, whichever turn of the range that is (rotorsim's
    -180..540: from 10, 350 is -10, not 340 degrees clockwise)."""
    cases = [(10, 350), (90, 300), (200, 20), (300, 90)]
    for start, target in cases:
        if rig.rotctld('P %d 10' % start).strip() != 'RPRT 0':
            raise Failed('rotctld refused P %d 10' % start)
        wait_for('the rotor standing at %d' % start, lambda: not rig.moving() and rig.aimed_at(start, 10) and
                 near(rig.state('rotor0_angle'), rig.targets()[0], 0.01), timeout=40)
        stands = rig.state('rotor0_angle')
        rig.type_into('target-az', str(target))
        rig.type_into('target-el', '10')
        rig.by_id('target-submit').click()
        want = nearest_turn(stands, target)
        wait_for('target %d from %.1f by the nearest way (%g)' % (target, stands, want),
                 lambda: near(rig.targets()[0], want, 0.01), timeout=5)
    rig.by_id('stop').click()
    wait_for('the rotors stopped', lambda: not rig.moving(), timeout=5)
    rig.by_id('target-az').clear()


def check_jog(rig):
    """Held, a jog button turns its rotor its way, below 0 on the rotor's
    lower turn too (the bearing then still shows 0..360); let go, it stops;
    a button held while the page loses the focus stops too."""
    from selenium.webdriver.common.action_chains import ActionChains
    d = rig.driver
    if rig.rotctld('P 60 20').strip() != 'RPRT 0':
        raise Failed('rotctld refused P 60 20')
    wait_for('the rotors at 60, 20', lambda: not rig.moving() and rig.aimed_at(60, 20) and
             near(rig.state('rotor0_angle'), rig.targets()[0], 0.01), timeout=30)
    cases = [
        # button, the rotor's angle in the state file, its way, the angle to pass
        ('jog-ccw', 'rotor0_angle', -1, lambda start: -20),
        ('jog-cw', 'rotor0_angle', +1, lambda start: start + 40),
        ('jog-up', 'rotor1_angle', +1, lambda start: start + 10),
        ('jog-down', 'rotor1_angle', -1, lambda start: start - 10),
    ]
    for button, rotor, way, until in cases:
        wait_for('the rotors still before ' + button, lambda: not rig.moving(), timeout=10)
        goal = until(rig.state(rotor))
        ActionChains(d).click_and_hold(rig.by_id(button)).perform()
        try:
            wait_for('%s turning %s past %s' % (button, rotor, goal),
                     lambda: (rig.state(rotor) - goal) * way > 0, timeout=30)
            if button == 'jog-ccw':
                wait_for('the page below 0', lambda: (readout(rig)[1] or 0) < 0, timeout=5)
                bearing, az = check_bearing(rig)
                if bearing < 300:
                    raise Failed('the rotor at %s shown as bearing %s' % (az, bearing))
        finally:
            ActionChains(d).release().perform()
        wait_for('the rotors stopped on letting go of ' + button, lambda: not rig.moving(), timeout=5)
        stopped = rig.state(rotor)
        time.sleep(0.4)
        if not near(rig.state(rotor), stopped, 0.01):
            raise Failed('%s went on after letting go' % button)
        wait_for('the target marks gone after ' + button, lambda: marks(rig) == 0, timeout=5)
    ActionChains(d).click_and_hold(rig.by_id('jog-cw')).perform()
    try:
        wait_for('jog-cw turning', rig.moving, timeout=5)
        d.execute_script('window.dispatchEvent(new Event("blur"))')
        wait_for('the rotors stopped when the page lost the focus', lambda: not rig.moving(), timeout=5)
    finally:
        ActionChains(d).release().perform()


def check_keyboard(rig):
    """The rose and the map from the keyboard: Home takes the rotor's
    bearing, the arrows (Shift: ten degrees) and Page Up and Down move it,
    Enter sends it."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    d = rig.driver
    cases = [
        # where, the keys after Home, degrees from the rotor's bearing
        ('compass', [(Keys.SHIFT, Keys.ARROW_RIGHT), (None, Keys.ARROW_RIGHT), (None, Keys.ARROW_UP)], 12),
        ('map', [(None, Keys.PAGE_DOWN), (None, Keys.PAGE_DOWN), (None, Keys.ARROW_LEFT)], -21),
    ]
    for where, keys, turn in cases:
        # Home takes the bearing the page shows: the one the rotor stopped at.
        wait_for('the rotors still', lambda: not rig.moving(), timeout=10)
        page_at_rotor(rig, 'the page where the rotor stopped before the keys on the ' + where)
        bearing = check_bearing(rig)[0]
        d.execute_script('arguments[0].scrollIntoView({block: "center"}); arguments[0].focus()', rig.by_id(where))
        chain = ActionChains(d).send_keys(Keys.HOME)
        for held, k in keys:
            chain = chain.key_down(held).send_keys(k).key_up(held) if held else chain.send_keys(k)
        chain.send_keys(Keys.ENTER).perform()
        want = (bearing + turn) % 360
        try:
            wait_for('the azimuth target %.1f from the keys on the %s' % (want, where),
                     lambda: rig.targets()[0] is not None and turn_apart(rig.targets()[0], want) <= 0.15,
                     timeout=5)
        except Failed as e:
            raise Failed('%s; the controller has %s' % (e, rig.targets()[0]))
        told = str(math.floor(want + 0.5) % 360)  # whole degrees, halves up
        if rig.by_id(where).get_attribute('aria-valuenow') != told:
            raise Failed('the %s tells %s, not %s' % (where, rig.by_id(where).get_attribute('aria-valuenow'), told))
        rig.by_id('stop').click()


def check_settings_retried(rig):
    """A page whose first request for the settings fails asks again, and
    then shows them."""
    d = rig.driver
    d.execute_cdp_cmd('Network.enable', {})
    d.execute_cdp_cmd('Network.setBlockedURLs', {'urls': ['*/api/config']})
    try:
        d.get('about:blank')
        d.get(rig.url)
        wait_for('the page saying it will try again',
                 lambda: 'trying again' in rig.by_id('message').text, timeout=10)
    finally:
        d.execute_cdp_cmd('Network.setBlockedURLs', {'urls': []})
    wait_for('the presets once the settings came', lambda: any(
        b.text == 'South' for b in d.find_elements('css selector', '[data-testid="preset"]')), timeout=15)
    wait_for('a position', lambda: rig.shown('az') is not None, timeout=10)
    if rig.by_id('message').text:
        raise Failed('the page still says %r' % rig.by_id('message').text)


def cdp_click(d, x, y):
    """A real mouse click at fractional CSS pixels."""
    for kind in ('mouseMoved', 'mousePressed', 'mouseReleased'):
        d.execute_cdp_cmd('Input.dispatchMouseEvent',
                          {'type': kind, 'x': x, 'y': y, 'button': 'left', 'clickCount': 1})


def land_drawn(d):
    return len(d.execute_script('return document.getElementById("map-land").getAttribute("d")') or '') > 1000


def check_map(rig):
    """A click where Sydney lies on the map points the azimuth there, with
    the distance shown; a place typed in does the same. All against the
    ellipsoid's figures: 1 degree, 1 %. The beam is a wedge of
    --beamwidth round the rotor's bearing."""
    d = rig.driver
    earth = d.find_element('css selector', '[data-testid="map"] circle.earth')
    d.execute_script('arguments[0].scrollIntoView({block: "center"})', earth)
    wait_for('the coastlines drawn', lambda: land_drawn(d), timeout=5)
    box = d.execute_script('const b = arguments[0].getBoundingClientRect();'
                           'return [b.left + b.width / 2, b.top + b.height / 2, b.width / 2]', earth)
    # A click lands on a whole pixel: far away, that is well within 1 %.
    cases = [('a click on Sydney', SYDNEY, None), ('New York by latitude and longitude', NEW_YORK,
             '%.4f,%.4f' % NEW_YORK), ('Sydney by its locator', SYDNEY, 'QF56od')]
    for what, city, typed in cases:
        km, bearing = geodesic(STATION, city)
        if typed:
            rig.type_into('goto', typed)
            rig.by_id('goto-submit').click()
        else:
            b, frac = map_point(STATION, city)
            r = frac * box[2]
            cdp_click(d, box[0] + r * math.sin(math.radians(b)), box[1] - r * math.cos(math.radians(b)))
        wait_for('the azimuth target for %s, %.1f' % (what, bearing),
                 lambda: rig.targets()[0] is not None and turn_apart(rig.targets()[0], bearing) <= 1,
                 timeout=5)
        got = wait_for('a distance shown', lambda: shown_km(rig), timeout=5)
        if abs(got - km) > km * 0.01:
            raise Failed('%s: %s km shown, %.0f km on the ellipsoid' % (what, got, km))
    rig.by_id('stop').click()
    wait_for('the rotors stopped', lambda: not rig.moving(), timeout=5)
    page_at_rotor(rig, 'the page at the position Stop left after the map')
    beam = d.execute_script('return document.getElementById("map-beam").getAttribute("d")')
    nums = [float(v) for v in re.findall(r'-?\d+(?:\.\d+)?', beam)]
    bearing = check_bearing(rig)[0]
    sides = [math.degrees(math.atan2(nums[2], -nums[3])) % 360,
             math.degrees(math.atan2(nums[-2], -nums[-1])) % 360]
    if turn_apart(sides[0], bearing - 20) > 1 or turn_apart(sides[1], bearing + 20) > 1:
        raise Failed('the beam runs %s, the bearing is %s and the width 40' % (sides, bearing))


def check_tabs(rig, count=8):
    """Eight tabs of one browser all follow the station (a browser opens six
    connections to a host, and each event stream holds one)."""
    d = rig.driver
    first = d.current_window_handle
    from selenium.common.exceptions import TimeoutException
    for k in range(count - 1):
        d.switch_to.new_window('tab')
        try:
            d.get(rig.url + '#token=' + rig.token)
        except TimeoutException:
            raise Failed('tab %d did not load beside %d others' % (k + 2, k + 1))
    handles = d.window_handles
    if len(handles) != count:
        raise Failed('%d tabs open' % len(handles))
    for az in (123, 234):
        if rig.rotctld('P %d 21' % az).strip() != 'RPRT 0':
            raise Failed('rotctld refused P %d 21' % az)
        for k, h in enumerate(handles):
            d.switch_to.window(h)
            wait_for('tab %d showing the target %d' % (k + 1, az),
                     lambda: rig.shown('shown-target-az') == az and rig.shown('az') is not None,
                     timeout=20)
    for h in handles:
        if h != first:
            d.switch_to.window(h)
            d.close()
    d.switch_to.window(first)
    rig.by_id('stop').click()
    wait_for('the rotors stopped', lambda: not rig.moving(), timeout=5)


def axe_source(npm_cache):
    """axe-core's script, installed into npm_cache; None without npm."""
    path = os.path.join(npm_cache, 'node_modules', 'axe-core', 'axe.min.js')
    if not os.path.exists(path):
        npm = shutil.which('npm')
        if not npm:
            return None
        got = subprocess.run([npm, 'install', '--no-save', '--no-audit', '--no-fund', '--prefix',
                              npm_cache, AXE_PACKAGE], capture_output=True, text=True)
        if got.returncode != 0 or not os.path.exists(path):
            raise Failed('npm could not install %s: %s' % (AXE_PACKAGE, got.stderr[-2000:]))
    with open(path) as f:
        return f.read()


AXE_RUN = """
const done = arguments[arguments.length - 1];
axe.run(document, {resultTypes: ['violations']}).then(
  (r) => done(r.violations.map((v) => ({id: v.id, nodes: v.nodes.map((n) => n.html + ' ' + n.failureSummary)}))),
  (e) => done([{id: 'axe failed', nodes: [String(e)]}]));
"""


def check_axe(rig, npm_cache):
    """axe-core finds no violation (contrast included) in the light and in
    the dark colour scheme."""
    source = axe_source(npm_cache)
    if source is None:
        print('skipped the axe-core check: npm is not installed')
        return
    d = rig.driver
    d.execute_script(source)
    try:
        for scheme in ('light', 'dark'):
            d.execute_cdp_cmd('Emulation.setEmulatedMedia',
                              {'features': [{'name': 'prefers-color-scheme', 'value': scheme}]})
            found = d.execute_async_script(AXE_RUN)
            if found:
                raise Failed('axe-core, %s scheme: %s' % (scheme, json.dumps(found, indent=1)[:6000]))
    finally:
        d.execute_cdp_cmd('Emulation.setEmulatedMedia', {'features': []})


def check_tracker(rig):
    """The tracker's section: the tracked body and its next passes, the next
    rise at Munich's January sunrise; no Resume before any stop."""
    wait_for('the tracker\'s section', lambda: rig.by_id('sky').is_displayed(), timeout=15)
    if rig.by_id('tracked').text != 'sun':
        raise Failed('the tracked body shows as %r' % rig.by_id('tracked').text)
    passes = wait_for('the next passes', lambda: rig.by_id('next-passes').text, timeout=10)
    first = passes.split('\n')[0]
    if not re.match(r'^sun 01-05 0[6-7]:\d\d–1[4-5]:\d\d UTC, 1\d\.\d°$', first):
        raise Failed('the first pass shows as %r' % first)
    if rig.by_id('resume').is_displayed():
        raise Failed('Resume shows with nothing stopped')


def check_weight(rig):
    """What Chromium gets of the page, its files and the map: under 100 KB."""
    d = rig.driver
    d.execute_cdp_cmd('Network.enable', {})
    d.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': True})
    try:
        d.get(rig.url)
        wait_for('a position after the reload', lambda: rig.shown('az') is not None, timeout=10)
        wait_for('the coastlines drawn', lambda: land_drawn(d), timeout=5)
        sizes = d.execute_script(
            'return [performance.getEntriesByType("navigation")[0]]'
            '.concat(performance.getEntriesByType("resource"))'
            '.filter((e) => !new URL(e.name).pathname.startsWith("/api/"))'
            '.map((e) => [new URL(e.name).pathname, e.transferSize, e.decodedBodySize])')
    finally:
        d.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': False})
    names = {n for n, _, _ in sizes}
    for want in ('/', '/app.js', '/geo.js', '/app.css', '/land.json'):
        if want not in names:
            raise Failed('%s not loaded: %s' % (want, sizes))
    sent = sum(t for _, t, _ in sizes)
    print('page weight as sent: %d bytes, %d decoded (%s)' % (sent, sum(b for _, _, b in sizes), sizes))
    if not 0 < sent < 100 * 1024:
        raise Failed('the page weighs %d bytes as sent' % sent)


def check_link_down(rig):
    """With the controller gone, the readings are greyed and "moving" goes."""
    start_turning(rig, far_side(rig))
    rig.sim.terminate()
    rig.sim.wait(timeout=10)
    wait_for('the link shown not up', lambda: 'up' not in rig.by_id('link').text, timeout=15)
    stale = rig.driver.execute_script(
        'return document.querySelector(\'[data-testid="bearing"]\').closest(".stale") !== null')
    if not stale:
        raise Failed('the readings are not greyed with the badge saying %s' % rig.by_id('link').text)
    if rig.by_id('moving').text:
        raise Failed('"%s" shown with the badge saying %s' % (rig.by_id('moving').text, rig.by_id('link').text))
    if 'link' not in rig.by_id('announce').get_attribute('textContent'):
        raise Failed('the change of link is not announced')


def check_token_texts(rig):
    """The form says what the bridge said: "wrong token", and after too many
    of them its 429 text counting down; a #token= link given to a tab that
    shows the form is read; the badge says a token is needed."""
    d = rig.driver
    d.execute_script('sessionStorage.clear()')
    d.get('about:blank')  # a load of its own, not a change of fragment
    d.get(rig.url + '#token=not-the-token')
    why = lambda: rig.by_id('token-why').text
    wait_for('"wrong token" on the form', lambda: why() == 'wrong token', timeout=5)
    if rig.by_id('link').text != 'token needed':
        raise Failed('the badge says %r' % rig.by_id('link').text)
    d.execute_script('window.stillTheSamePage = true')
    d.get(rig.url + '#token=' + rig.token)
    wait_for('the form gone after a #token= link', lambda: not rig.by_id('token').is_displayed(), timeout=5)
    wait_for('a position after the link', lambda: rig.shown('az') is not None, timeout=5)
    if not d.execute_script('return window.stillTheSamePage === true'):
        raise Failed('the #token= link reloaded the page')

    # Wrong tokens until the bridge shuts this address out for a few seconds.
    d.execute_script('sessionStorage.clear()')
    d.get(rig.url)
    wait_for('the token form', lambda: rig.by_id('token').is_displayed(), timeout=5)
    answer = re.compile(r'^(wrong token|too many wrong tokens; try again in (\d+) s)$')
    blocked = None
    for k in range(12):
        rig.by_id('token').send_keys('wrong-%d' % k)
        rig.by_id('token-submit').click()
        got = wait_for('an answer to wrong token %d' % k, lambda: answer.match(why()), timeout=15)
        if got.group(2) and int(got.group(2)) >= 3:
            blocked = int(got.group(2))
            break
        if got.group(2):  # it counts down, then tries the token again
            wait_for('the wait over', lambda: why() == 'wrong token', timeout=10)
    if blocked is None:
        raise Failed('no 429 with a wait of 3 s or more after 12 wrong tokens')
    if rig.by_id('link').text != 'token needed':
        raise Failed('the badge says %r' % rig.by_id('link').text)
    wait_for('the wait counting down', lambda: 'in %d s' % (blocked - 1) in why(), timeout=3)
    # The right token given while it waits is tried when the wait is over.
    rig.by_id('token').send_keys(rig.token)
    rig.by_id('token-submit').click()
    wait_for('a position once the wait is over', lambda: not rig.by_id('token').is_displayed() and
             rig.shown('az') is not None, timeout=blocked + 10)


def console_errors(rig, allowed=()):
    bad = []
    for entry in rig.driver.get_log('browser'):
        print('browser:', entry['level'], entry['message'])
        if entry['level'] == 'SEVERE' and not any(a in entry['message'] for a in allowed):
            bad.append(entry['message'])
    return bad


def check_token_form(rig):
    """Without the token, the page asks for it and then works."""
    d = rig.driver
    d.execute_script('sessionStorage.clear()')
    d.get(rig.url)
    box = rig.by_id('token')
    wait_for('the token form', lambda: box.is_displayed(), timeout=5)
    box.send_keys(rig.token)
    rig.by_id('token-submit').click()
    wait_for('a position after the token', lambda: rig.shown('az') is not None, timeout=5)



def no_console_errors(*allowed):
    def check(rig, _args):
        errors = console_errors(rig, allowed)
        if errors:
            raise Failed('errors in the browser console: %s' % errors)
    return check


def first_page(rig, args):
    check_page(rig, args.screenshot, args.phone_screenshot)


def open_page(rig, _args):
    """The page with the token, live."""
    rig.driver.get(rig.url + '#token=' + rig.token)
    wait_for('a position on the page', lambda: rig.shown('az') is not None)
    wait_for('the link shown up', lambda: 'up' in rig.by_id('link').text)


def on(check):
    return lambda rig, _args: check(rig)


# The cases: ctest runs each on a rig of its own, side by side, each after
# the page is open; without --case they run one after another on one rig,
# after the page's own checks.
CASES = {
    'page': [first_page, on(check_tracker), no_console_errors()],
    'reach': [open_page, on(check_stop_in_reach), no_console_errors()],
    'jog': [open_page, on(check_jog), no_console_errors()],
    'short-way': [open_page, on(check_short_way), no_console_errors()],
    'map': [open_page, on(check_map), on(check_keyboard), no_console_errors()],
    'tabs': [open_page, on(check_tabs), no_console_errors()],
    'size': [open_page, lambda rig, args: check_axe(rig, args.npm_cache), on(check_weight),
             no_console_errors()],
    # The one request made before the token was typed in is refused.
    'token': [open_page, no_console_errors(), on(check_token_form), no_console_errors('401')],
    # Refused tokens and the blocked request for the settings, and nothing else.
    'settings': [open_page, on(check_settings_retried), no_console_errors('401', '429', 'ERR_BLOCKED_BY_CLIENT')],
    'link': [open_page, on(check_link_down), no_console_errors('401', '429', 'ERR_BLOCKED_BY_CLIENT')],
    'token-texts': [open_page, on(check_token_texts), no_console_errors('401', '429', 'ERR_BLOCKED_BY_CLIENT')],
}

def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--rotorctl', required=True)
    ap.add_argument('--rotorsim', required=True)
    ap.add_argument('--chromium', default=shutil.which('chromium'))
    ap.add_argument('--chromedriver', default=shutil.which('chromedriver'))
    ap.add_argument('--screenshot', help='also save the page as this PNG')
    ap.add_argument('--phone-screenshot', help='and as a phone shows it')
    ap.add_argument('--window', default='1200x1000', help='the window size, WxH')
    ap.add_argument('--npm-cache', default=os.path.expanduser('~/.cache/rotorlink/npm'),
                    help='where axe-core is installed from npm')
    ap.add_argument('--case', choices=sorted(CASES),
                    help='only these checks, on a page of their own (all of them, one after another, without it)')
    args = ap.parse_args()
    if not args.chromium or not args.chromedriver:
        print('skipped: chromium or chromedriver is not installed')
        return SKIP
    try:
        import selenium  # noqa: F401
    except ImportError:
        print('skipped: python3-selenium is not installed')
        return SKIP

    with tempfile.TemporaryDirectory() as tmp:
        rig = None
        try:
            rig = Rig(args, tmp)
            checks = CASES[args.case] if args.case else \
                [c for case in CASES.values() for c in case if c is not open_page]
            for check in checks:
                check(rig, args)
        except Failed as e:
            print('FAILED:', e)
            return 1
        finally:
            if rig:
                rig.close()
    print('passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
