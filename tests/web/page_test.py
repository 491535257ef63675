#!/usr/bin/python3
"""The web console's page in Debian's headless Chromium, through
chromium-driver and python3-selenium, against `rotorctl serve --http` over
rotorsim: it shows the live position and follows the rotor without a
reload, the form, a click on the rose, Stop, Park and a preset move the
controller, a target a tracker sets over rotctld shows, it fits a phone's
width, the browser console stays free of errors, and the token form works.
Exits 77 (skipped) where Chromium or Selenium is missing.

  page_test.py --rotorctl rotorctl --rotorsim rotorsim
               [--screenshot PNG] [--phone-screenshot PNG] [--window WxH]
"""

import argparse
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
                                  '--preset', 'South=180,20', '--park', '10,5'], env)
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

    # A click on the rose's west side sets azimuth 270, the elevation kept.
    from selenium.webdriver.common.action_chains import ActionChains
    rose = rig.by_id('compass')
    ActionChains(d).move_to_element_with_offset(rose, -int(rose.size['width'] * 0.35), 0).click().perform()
    wait_for('azimuth target 270 from the rose',
             lambda: near(rig.targets()[0], 270, 1.5) and rig.targets()[1] == 30.0, timeout=5)

    # Stop while it turns.
    wait_for('the rotor turning', lambda: rig.moving() and rig.state('rotor0_angle') > 100, timeout=10)
    rig.by_id('stop').click()
    wait_for('the rotors stopped', lambda: not rig.moving(), timeout=3)
    stopped = rig.state('rotor0_angle')
    time.sleep(0.4)
    if not near(rig.state('rotor0_angle'), stopped, 0.01) or stopped > 265:
        raise Failed('Stop did not stop the rotor (%s)' % stopped)
    # The page shows tenths of the controller's 32-bit angle, the state file
    # thousandths: half a tenth apart at most, and a little for the float.
    wait_for('the page at the stopped position', lambda: near(rig.shown('az'), stopped, 0.051), timeout=5)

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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--rotorctl', required=True)
    ap.add_argument('--rotorsim', required=True)
    ap.add_argument('--chromium', default=shutil.which('chromium'))
    ap.add_argument('--chromedriver', default=shutil.which('chromedriver'))
    ap.add_argument('--screenshot', help='also save the page as this PNG')
    ap.add_argument('--phone-screenshot', help='and as a phone shows it')
    ap.add_argument('--window', default='1200x1000', help='the window size, WxH')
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
            check_page(rig, args.screenshot, args.phone_screenshot)
            errors = console_errors(rig)
            if errors:
                raise Failed('errors in the browser console: %s' % errors)
            check_token_form(rig)
            # The one request made before the token was typed in is refused.
            errors = console_errors(rig, allowed=('401',))
            if errors:
                raise Failed('errors in the browser console: %s' % errors)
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
