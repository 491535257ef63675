// The rotator console: readings pushed by the bridge over a fetch() stream of
// server-sent events (fetch, not EventSource, so the token goes in a header
// and never in a URL), and the targets, Stop and Park sent back as JSON.
// The tabs of one browser share one stream (see "the shared stream").
'use strict';

const TOKEN_KEY = 'rotorctl-token';
const KEEP_MS = 10 * 60 * 1000;   // the plot's span
const TRAIL_MS = 5 * 60 * 1000;   // the rose's trail
const SAMPLE_MS = 500;            // kept samples at most this close
const QUIET_MS = 5000;            // a stream silent this long is dropped
const LEADER_QUIET_MS = 2500;     // a tab that hears no stream this long opens its own
const JOG_LEAD = 9;               // a jog's azimuth target: this far ahead of the reading
const SVG = 'http://www.w3.org/2000/svg';
// What /api/config tells until the controller has told its rotors' ranges.
const ANY_TARGET = { min_az: -360, max_az: 720, min_el: -90, max_el: 180 };

const $ = (id) => document.getElementById(id);
const state = {
  limits: { ...ANY_TARGET }, samples: [], last: null, link: undefined, moving: false,
  station: null, beamwidth: 30, pick: null,
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The live region: changes of state (moving, stopped, the link), never
// each reading.
let announced = '';
function announce(text) {
  if (text === announced) return;
  announced = text;
  $('announce').textContent = text;
}

// ---- the token --------------------------------------------------------------

// #token=... then only in this tab's storage; the fragment is never sent to
// the server, and it is taken off the address bar. Read again on each
// change of the fragment, so a link opened in a tab that already shows the
// form works.
function takeFragmentToken() {
  const m = /(?:^#|&)token=([^&]*)/.exec(location.hash);
  if (!m) return false;
  sessionStorage.setItem(TOKEN_KEY, decodeURIComponent(m[1]));
  history.replaceState(null, '', location.pathname + location.search);
  return true;
}

function authHeaders() {
  const t = sessionStorage.getItem(TOKEN_KEY);
  return t ? { Authorization: 'Bearer ' + t } : {};
}

let tokenWaiters = [];
let countdown = null;

function tokenGiven() {
  clearInterval(countdown);
  countdown = null;
  $('token-box').hidden = true;
  $('token-why').textContent = '';
  const waiting = tokenWaiters;
  tokenWaiters = [];
  waiting.forEach((resolve) => resolve());
}

// The form, with what the bridge said (its 401 or 429 text). After a 429
// it counts the Retry-After seconds down; a token given meanwhile, or else
// the one this tab has, is tried when they are over.
function askToken(why, waitSeconds) {
  const box = $('token-box');
  const text = $('token-why');
  box.hidden = false;
  showBadge('token', 'token needed');
  announce('token needed');
  clearInterval(countdown);
  countdown = null;
  let left = Math.ceil(waitSeconds || 0);
  const tell = () => {
    text.textContent = left > 0 ? why.replace(/\d+ s\b/, left + ' s') : why;
  };
  tell();
  if (left > 0) {
    countdown = setInterval(() => {
      --left;
      tell();
      if (left <= 0 && sessionStorage.getItem(TOKEN_KEY)) tokenGiven();
    }, 1000);
  }
  if (document.activeElement !== $('token')) $('token').focus();
  return new Promise((resolve) => tokenWaiters.push(resolve));
}

$('token-form').addEventListener('submit', (ev) => {
  ev.preventDefault();
  const t = $('token').value.trim();
  if (!t) return;
  sessionStorage.setItem(TOKEN_KEY, t);
  $('token').value = '';
  if (!countdown) tokenGiven();
});

window.addEventListener('hashchange', () => {
  if (takeFragmentToken() && !$('token-box').hidden) tokenGiven();
});

// A refusal of the token: the form says why, and the request is made again
// once a token is given. True when res was one.
async function refusedToken(res) {
  if (res.status !== 401 && res.status !== 429) return false;
  const data = await res.json().catch(() => ({}));
  const sent = !!sessionStorage.getItem(TOKEN_KEY);
  let why = data.error || res.status + ' ' + res.statusText;
  if (res.status === 401 && !sent) why = '';
  await askToken(why, res.status === 429 ? Number(res.headers.get('Retry-After')) || 1 : 0);
  return true;
}

// ---- requests ---------------------------------------------------------------

async function api(method, path, body) {
  for (;;) {
    const opts = { method, headers: authHeaders(), cache: 'no-store' };
    if (body !== undefined) {
      opts.headers['Content-Type'] = 'application/json';
      opts.body = JSON.stringify(body);
    }
    const res = await fetch(path, opts);
    if (await refusedToken(res)) continue;
    const data = await res.json().catch(() => ({}));
    if (!res.ok) throw new Error(data.error || res.status + ' ' + res.statusText);
    return data;
  }
}

function say(text, error) {
  const m = $('message');
  m.textContent = text;
  m.classList.toggle('error', !!error);
}

async function act(what, method, path, body) {
  try {
    await api(method, path, body);
    say(what);
  } catch (e) {
    say(what + ': ' + e.message, true);
  }
}

// Tenths rounded half up everywhere, so that the bearing and the rotor's
// reading of one position agree (toFixed alone rounds 31.65 down).
const fmt = (v) => (v === null || v === undefined ? '–' : (Math.round(v * 10) / 10).toFixed(1));
// 0..360 to the tenth: -18.4 is 341.6, and 359.96 is 0.0.
const bearingOf = (az) => ((Math.round(az * 10) / 10) % 360 + 360) % 360;

function sendTarget(az, el) {
  const body = {};
  if (Number.isFinite(az)) body.az = az;
  if (Number.isFinite(el)) body.el = el;
  const text = 'Target ' + (body.az !== undefined ? fmt(body.az) : '–') + '°, ' +
               (body.el !== undefined ? fmt(body.el) : '–') + '°';
  return act(text, 'POST', '/api/target', body);
}

// ---- the shared stream ------------------------------------------------------

// A browser opens at most six connections to one host over HTTP/1.1, and
// each event stream holds one: so the tabs of a browser elect one that
// reads the stream and passes each event to the others over a
// BroadcastChannel. A tab that hears no stream for LEADER_QUIET_MS opens
// its own; of two that do, the one with the higher id gives way when it
// hears the other. A leaving leader says so, and the next takes over at
// once. Without BroadcastChannel every tab reads its own.
const feed = { id: Math.random(), leading: false, heard: 0, chan: null, quit: null, last: null, gen: 0 };

function post(message) {
  if (feed.chan) feed.chan.postMessage({ ...message, from: feed.id });
}

function startFeed() {
  if (typeof BroadcastChannel !== 'function') {
    lead();
    return;
  }
  feed.chan = new BroadcastChannel('rotorctl-feed');
  feed.chan.onmessage = (ev) => heard(ev.data);
  post({ kind: 'hello' });
  feed.heard = performance.now() - LEADER_QUIET_MS + 400 + Math.random() * 400;
  setInterval(checkLeader, 250);
  window.addEventListener('pagehide', () => {
    if (feed.leading) post({ kind: 'bye' });
  });
}

function heard(m) {
  if (m.kind === 'hello') {
    if (feed.leading && feed.last) post({ kind: 'event', data: feed.last });
    return;
  }
  if (m.kind === 'bye') {
    if (!feed.leading) feed.heard = performance.now() - LEADER_QUIET_MS + Math.random() * 300;
    return;
  }
  if (feed.leading) {
    if (m.from > feed.id) return;  // it gives way when it hears this tab
    stepDown();
  }
  feed.heard = performance.now();
  if (m.kind === 'event') show(m.data);
  else if (m.kind === 'lost') lost();
}

function checkLeader() {
  if (!feed.leading && performance.now() - feed.heard > LEADER_QUIET_MS) lead();
}

function lead() {
  feed.leading = true;
  follow();
}

function stepDown() {
  feed.leading = false;
  if (feed.quit) feed.quit.abort();
}

async function follow() {
  // A loop given up and a new one begun before it has ended: the old one
  // ends at its next turn.
  const gen = ++feed.gen;
  const mine = () => feed.leading && feed.gen === gen;
  let wait = 500;
  while (mine()) {
    const quit = new AbortController();
    feed.quit = quit;
    let timer = setTimeout(() => quit.abort(), QUIET_MS);
    try {
      const res = await fetch('/api/events', { headers: authHeaders(), cache: 'no-store', signal: quit.signal });
      clearTimeout(timer);
      if (await refusedToken(res)) continue;
      if (!res.ok || !res.body) throw new Error('HTTP ' + res.status);
      timer = setTimeout(() => quit.abort(), QUIET_MS);
      const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
      let buf = '';
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        clearTimeout(timer);
        timer = setTimeout(() => quit.abort(), QUIET_MS);
        buf += value;
        let end;
        while ((end = buf.indexOf('\n\n')) >= 0) {
          const block = buf.slice(0, end);
          buf = buf.slice(end + 2);
          const data = block.split('\n').filter((l) => l.startsWith('data:'))
            .map((l) => l.slice(5).trimStart()).join('\n');
          if (data) {
            feed.last = JSON.parse(data);
            post({ kind: 'event', data: feed.last });
            show(feed.last);
          } else {
            post({ kind: 'beat' });  // the bridge is busy, the stream alive
          }
          wait = 500;
        }
      }
    } catch (e) {
      // The bridge went away, the stream fell silent or this tab gave way.
    }
    clearTimeout(timer);
    if (!mine()) return;
    post({ kind: 'lost' });
    lost();
    await sleep(wait);
    wait = Math.min(wait * 2, 5000);
  }
}

// ---- drawing ----------------------------------------------------------------

function el(tag, attrs, parent) {
  const e = document.createElementNS(SVG, tag);
  for (const k in attrs) e.setAttribute(k, attrs[k]);
  if (parent) parent.appendChild(e);
  return e;
}

const rad = (d) => (d * Math.PI) / 180;
// Compass: north up, clockwise.
const rosePoint = (az, r) => [r * Math.sin(rad(az)), -r * Math.cos(rad(az))];
// Gauge: 0 at the right, 90 up, 180 at the left.
const gaugePoint = (e, r) => [r * Math.cos(rad(e)), -r * Math.sin(rad(e))];
const num = (v) => Math.round(v * 10) / 10;

function drawRose() {
  const g = $('rose-ticks');
  for (let a = 0; a < 360; a += 10) {
    const major = a % 30 === 0;
    const [x1, y1] = rosePoint(a, major ? 88 : 93);
    const [x2, y2] = rosePoint(a, 100);
    el('line', { x1: num(x1), y1: num(y1), x2: num(x2), y2: num(y2), class: major ? 'tick major' : 'tick' }, g);
  }
  const names = { 0: 'N', 90: 'E', 180: 'S', 270: 'W' };
  for (let a = 0; a < 360; a += 30) {
    const [x, y] = rosePoint(a, 76);
    const t = el('text', { x: num(x), y: num(y), class: names[a] ? 'cardinal' : '' }, g);
    t.textContent = names[a] || String(a);
  }
  for (const r of [33, 66]) el('circle', { r, class: 'face', 'stroke-dasharray': '2 4' }, g);
}

function arc(from, to, r) {
  const [x1, y1] = rosePoint(from, r);
  const [x2, y2] = rosePoint(to, r);
  return `M${num(x1)},${num(y1)} A${r},${r} 0 ${to - from > 180 ? 1 : 0} 1 ${num(x2)},${num(y2)}`;
}

// Round the rose: the bearings the rotor reaches on two turns (the overlap),
// those it cannot reach, and its stops, from the range /api/config tells.
function drawRoseRange() {
  const g = $('rose-range');
  g.replaceChildren();
  const { min_az: lo, max_az: hi } = state.limits;
  if (lo === ANY_TARGET.min_az && hi === ANY_TARGET.max_az) return;  // not told yet
  const turns = (b) => {
    let n = 0;
    for (let a = b + 360 * Math.ceil((lo - b) / 360); a <= hi; a += 360) ++n;
    return n;
  };
  // Runs of whole degrees with the same count.
  let start = 0;
  let count = turns(0.5);
  for (let b = 1; b <= 360; ++b) {
    const c = b < 360 ? turns(b + 0.5) : -1;
    if (c === count) continue;
    // In halves at most: an arc whose ends meet draws nothing.
    for (let a = start; count !== 1 && a < b; a += 180) {
      el('path', { d: arc(a, Math.min(b, a + 180), 106), class: count === 0 ? 'unreached' : 'overlap' }, g);
    }
    start = b;
    count = c;
  }
  for (const stop of [lo, hi]) {
    const [x1, y1] = rosePoint(stop, 100);
    const [x2, y2] = rosePoint(stop, 111);
    el('line', { x1: num(x1), y1: num(y1), x2: num(x2), y2: num(y2), class: 'stopmark' }, g);
  }
}

function drawGauge() {
  const g = $('gauge-ticks');
  for (let e = 0; e <= 180; e += 15) {
    const major = e % 45 === 0;
    const [x1, y1] = gaugePoint(e, major ? 88 : 93);
    const [x2, y2] = gaugePoint(e, 100);
    el('line', { x1: num(x1), y1: num(y1), x2: num(x2), y2: num(y2), class: major ? 'tick major' : 'tick' }, g);
    if (major) {
      const [x, y] = gaugePoint(e, 76);
      el('text', { x: num(x), y: num(y) }, g).textContent = String(e);
    }
  }
}

function drawGaugeRange() {
  const lo = Math.max(0, Math.min(180, state.limits.min_el));
  const hi = Math.max(0, Math.min(180, state.limits.max_el));
  if (hi <= lo) return;
  const [x1, y1] = gaugePoint(lo, 104);
  const [x2, y2] = gaugePoint(hi, 104);
  $('gauge-range').setAttribute('d', `M${num(x1)},${num(y1)} A104,104 0 0 0 ${num(x2)},${num(y2)}`);
}

// Where on the rose's sky view a pointing lies: the zenith in the middle,
// the horizon on the ring; past 90 degrees of elevation it looks over the top.
function skyPoint(az, e) {
  if (e > 90) {
    az += 180;
    e = 180 - e;
  }
  return rosePoint(az, (100 * (90 - Math.max(0, Math.min(90, e)))) / 90);
}

function place(id, attrs) {
  const n = $(id);
  for (const k in attrs) n.setAttribute(k, attrs[k]);
}

// A mark that is in the page only while it means something.
const marks = {};
function showMark(id, shown) {
  if (!marks[id]) {
    const n = $(id);
    marks[id] = { node: n, parent: n.parentNode, next: n.nextSibling };
  }
  const m = marks[id];
  if (shown && !m.node.isConnected) m.parent.insertBefore(m.node, m.next);
  if (!shown && m.node.isConnected) m.node.remove();
}

function showBadge(kind, text) {
  const b = $('link');
  b.className = 'badge ' + kind;
  b.textContent = text;
}

// The state the page tells: the link's, or none when the bridge is gone;
// readings not up to date are greyed and "moving" goes.
function showLink(link) {
  showBadge(link || 'none', link ? 'link ' + link : 'no bridge');
  const stale = link !== 'up';
  for (const id of ['readout', 'dials', 'map']) $(id).classList.toggle('stale', stale);
  if (stale) {
    $('moving').textContent = '';
    state.moving = false;
    endJog();
  }
  if (link !== state.link) {
    if (link === 'up' && state.link !== undefined) refreshConfig();  // the ranges may be new
    state.link = link;
    announce(link ? 'link ' + link : 'no bridge');
  }
}

function lost() {
  showLink(null);
}

// Direction and time to go, from how the readings moved over the last
// seconds; the remaining angle is measured the way it turns, so a target on
// another turn than the reading counts right.
function motion(s) {
  const n = state.samples.length;
  if (n < 2) return '';
  const now = state.samples[n - 1];
  let then = null;
  for (let k = n - 2; k >= 0; --k) {
    if (now.t - state.samples[k].t >= 900) {
      then = state.samples[k];
      break;
    }
  }
  if (!then || now.az === null || then.az === null) return '';
  const dt = (now.t - then.t) / 1000;
  const vaz = (now.az - then.az) / dt;
  const vel = (now.el - then.el) / dt;
  let way = '';
  let eta = 0;
  if (Math.abs(vaz) > 0.2) {
    way = vaz > 0 ? 'clockwise' : 'counter-clockwise';
    if (s.target_az !== null) {
      const left = vaz > 0 ? s.target_az - s.az : s.az - s.target_az;
      eta = Math.max(eta, (((left % 360) + 360) % 360) / Math.abs(vaz));
    }
  } else if (Math.abs(vel) > 0.2) {
    way = vel > 0 ? 'up' : 'down';
  }
  if (Math.abs(vel) > 0.2 && s.target_el !== null) eta = Math.max(eta, Math.abs(s.target_el - s.el) / Math.abs(vel));
  if (!way) return '';
  return way + (eta >= 0.5 ? ', ' + Math.round(eta) + ' s to go' : '');
}

function show(s) {
  state.last = s;
  const now = Date.now();
  const known = s.az !== null && s.el !== null;
  $('bearing').textContent = s.az === null ? '–' : fmt(bearingOf(s.az));
  $('az').textContent = fmt(s.az);
  $('el').textContent = fmt(s.el);
  $('shown-target-az').textContent = fmt(s.target_az);
  $('shown-target-el').textContent = fmt(s.target_el);

  const samples = state.samples;
  const sample = { t: now, az: s.az, el: s.el, taz: s.target_az, tel: s.target_el };
  // The newest sample moves with each event until SAMPLE_MS after the one
  // before it; then it stays and a new one starts.
  const n = samples.length;
  if (n >= 2 && now - samples[n - 2].t < SAMPLE_MS) samples[n - 1] = sample;
  else samples.push(sample);
  while (samples.length && now - samples[0].t > KEEP_MS) samples.shift();

  showLink(s.link);
  const moving = s.moving && s.link === 'up';
  if (moving) $('moving').textContent = 'moving' + (motion(s) ? ' ' + motion(s) : '');
  else $('moving').textContent = '';
  if (moving !== state.moving && s.link === 'up') {
    announce(moving ? 'moving' : 'stopped' + (s.az !== null ? ' at ' + fmt(bearingOf(s.az)) + '°' : ''));
  }
  state.moving = moving;

  if (known) {
    const [x, y] = rosePoint(s.az, 92);
    place('needle', { x2: num(x), y2: num(y), visibility: 'visible' });
    const [sx, sy] = skyPoint(s.az, s.el);
    place('sky-dot', { cx: num(sx), cy: num(sy), visibility: 'visible' });
    const [gx, gy] = gaugePoint(s.el, 92);
    place('gauge-needle', { x2: num(gx), y2: num(gy), visibility: 'visible' });
  }
  showMark('rose-target', s.target_az !== null);
  if (s.target_az !== null) place('rose-target', { transform: `rotate(${num(s.target_az)})` });
  showMark('gauge-target', s.target_el !== null);
  if (s.target_el !== null) {
    const [x1, y1] = gaugePoint(s.target_el, 60);
    const [x2, y2] = gaugePoint(s.target_el, 104);
    place('gauge-target', { x1: num(x1), y1: num(y1), x2: num(x2), y2: num(y2) });
  }
  showBeam();
  jogOn();
  scheduleDraw();
}

// ---- the map ----------------------------------------------------------------

let mapDrawn = false;

async function drawMap() {
  const home = state.station;
  const hint = $('map-hint');
  if (!home) {
    $('map').setAttribute('hidden', '');
    hint.textContent = 'No map: the bridge was started without --qth or --locator.';
    return;
  }
  if (mapDrawn) return;
  mapDrawn = true;
  const g = $('map-grid');
  // Rings every 5000 km, spokes every 30 degrees, the compass points.
  for (let d = 5000; d < Math.PI * EARTH_KM - 2500; d += 5000) {
    const r = (d / (Math.PI * EARTH_KM)) * MAP_R;
    el('circle', { r: num(r), class: 'grid' }, g);
    el('text', { x: 1.5, y: num(-r - 2.5), 'text-anchor': 'start' }, g).textContent = d.toLocaleString('en-GB') + ' km';
  }
  for (let a = 0; a < 360; a += 30) {
    const [x, y] = rosePoint(a, MAP_R);
    el('line', { x1: 0, y1: 0, x2: num(x), y2: num(y), class: 'grid' }, g);
  }
  for (const [a, name] of [[0, 'N'], [90, 'E'], [180, 'S'], [270, 'W']]) {
    const [x, y] = rosePoint(a, MAP_R + 3.5);
    el('text', { x: num(x), y: num(y), class: 'cardinal' }, g).textContent = name;
  }
  $('map').removeAttribute('hidden');
  hint.textContent = 'Centred on ' + placeText(home) + '; the edge is the far side of the Earth.';
  try {
    const res = await fetch('/land.json');
    $('map-land').setAttribute('d', landPath(home, await res.json()));
  } catch (e) {
    hint.textContent += ' (No coastlines: ' + e.message + ')';
  }
  showBeam();
}

function showBeam() {
  const s = state.last;
  if (!state.station || !s || s.az === null) return;
  const heading = bearingOf(s.az);
  place('map-beam', { d: wedgePath(heading, state.beamwidth, MAP_R), visibility: 'visible' });
  const [x, y] = rosePoint(heading, MAP_R);
  place('map-heading', { x2: num(x), y2: num(y), visibility: 'visible' });
}

// A place picked on the map or typed in: its bearing and distance shown,
// and the azimuth sent.
function pointAt(bearing, angle, where) {
  const b = Math.round(bearing * 10) / 10;
  const [x, y] = rosePoint(bearing, (angle / Math.PI) * MAP_R);
  place('map-spot', { cx: num(x), cy: num(y), visibility: 'visible' });
  $('pick-place').textContent = 'Toward ' + placeText(where) + ':';
  $('pick-bearing').textContent = fmt(b) + '°,';
  $('distance').textContent = kmText(angle);
  setPick(b);
  return sendTarget(b % 360, NaN);
}

$('map').addEventListener('click', (ev) => {
  const m = $('map').getScreenCTM();
  if (!m || !state.station) return;
  const p = new DOMPoint(ev.clientX, ev.clientY).matrixTransform(m.inverse());
  const at = unproject(p.x, p.y);
  if (!at || Math.hypot(p.x, p.y) < 1) return;
  pointAt(at.bearing, at.angle, destination(state.station, at.bearing, at.angle));
});

$('goto-form').addEventListener('submit', (ev) => {
  ev.preventDefault();
  const where = parsePlace($('goto').value);
  if (!where) {
    say('Not a locator (JN58td) or a latitude,longitude (48.1,11.6)', true);
    return;
  }
  if (!state.station) {
    say('No bearing: the bridge was started without --qth or --locator', true);
    return;
  }
  const g = greatCircle(state.station, where);
  pointAt(g.bearing, g.angle, where);
});

// ---- the plot ---------------------------------------------------------------

let drawPending = false;
function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    drawTrail();
    drawPlot();
  });
}

function drawTrail() {
  const now = Date.now();
  const pts = state.samples.filter((p) => now - p.t <= TRAIL_MS && p.az !== null && p.el !== null)
    .map((p) => skyPoint(p.az, p.el).map(num).join(','));
  $('trail').setAttribute('points', pts.join(' '));
}

// The plot: azimuth on top, elevation below, the last 10 minutes across.
// Its drawing units are the screen's pixels, so text keeps its size on a
// phone as on a desktop.
const PLOT = { left: 44, right: 632, az: [8, 140], el: [160, 236] };

function plotScale(lo, hi, band) {
  return (v) => band[1] - ((v - lo) / (hi - lo || 1)) * (band[1] - band[0]);
}

// 0..360, or wider where the rotor or its target went beyond.
function azSpan() {
  let lo = 0;
  let hi = 360;
  for (const p of state.samples) {
    for (const v of [p.az, p.taz]) {
      if (v === null) continue;
      lo = Math.min(lo, Math.floor(v / 90) * 90);
      hi = Math.max(hi, Math.ceil(v / 90) * 90);
    }
  }
  return [lo, hi];
}

function drawGrid(azLo, azHi, elLo, elHi) {
  const g = $('plot-grid');
  const key = [azLo, azHi, elLo, elHi, PLOT.right].join();
  if (g.dataset.key === key) return;
  g.dataset.key = key;
  g.replaceChildren();
  const rows = [[azLo, azHi, PLOT.az], [elLo, elHi, PLOT.el]];
  for (const [lo, hi, band] of rows) {
    const y = plotScale(lo, hi, band);
    const step = (hi - lo) > 180 ? 90 : (hi - lo) > 60 ? 30 : 15;
    for (let v = Math.ceil(lo / step) * step; v <= hi; v += step) {
      el('line', { x1: PLOT.left, x2: PLOT.right, y1: num(y(v)), y2: num(y(v)), class: 'grid' }, g);
      el('text', { x: PLOT.left - 4, y: num(y(v)) }, g).textContent = String(v);
    }
  }
  for (let m = 0; m <= 10; m += 2) {
    const x = PLOT.right - (m / 10) * (PLOT.right - PLOT.left);
    el('line', { x1: num(x), x2: num(x), y1: PLOT.az[0], y2: PLOT.el[1], class: 'grid' }, g);
    el('text', { x: num(x) + 8, y: 246 }, g).textContent = m ? '-' + m + ' min' : 'now';
  }
}

function drawPlot() {
  const svg = $('plot');
  const width = Math.max(300, Math.round(svg.clientWidth || 640));
  if (PLOT.right !== width - 8) {
    PLOT.right = width - 8;
    svg.setAttribute('viewBox', `0 0 ${width} 250`);
  }
  const now = Date.now();
  const [azLo, azHi] = azSpan();
  const elLo = Math.max(-90, Math.min(state.limits.min_el, 0));
  const elHi = Math.min(180, Math.max(state.limits.max_el, 90));
  drawGrid(azLo, azHi, elLo, elHi);
  const x = (t) => PLOT.right - ((now - t) / KEEP_MS) * (PLOT.right - PLOT.left);
  const yAz = plotScale(azLo, azHi, PLOT.az);
  const yEl = plotScale(elLo, elHi, PLOT.el);
  const line = (key, y) => state.samples.filter((p) => p[key] !== null)
    .map((p) => num(x(p.t)) + ',' + num(y(p[key]))).join(' ');
  $('plot-az').setAttribute('points', line('az', yAz));
  $('plot-taz').setAttribute('points', line('taz', yAz));
  $('plot-el').setAttribute('points', line('el', yEl));
  $('plot-tel').setAttribute('points', line('tel', yEl));
}

window.addEventListener('resize', scheduleDraw);

// ---- controls ---------------------------------------------------------------

// A click on the rose: the azimuth of the point clicked, the elevation kept.
$('compass').addEventListener('click', (ev) => {
  const svg = $('compass');
  const m = svg.getScreenCTM();
  if (!m) return;
  const p = new DOMPoint(ev.clientX, ev.clientY).matrixTransform(m.inverse());
  if (Math.hypot(p.x, p.y) < 8) return;
  let az = (Math.atan2(p.x, -p.y) * 180) / Math.PI;
  if (az < 0) az += 360;
  az = Math.round(az * 10) / 10;
  setPick(az);
  sendTarget(az % 360, NaN);
});

// The rose and the map from the keyboard: the arrows choose a bearing
// (a degree, ten with Shift; Page Up and Down ten), Home starts from where
// the rotor points, Enter sends it.
function setPick(b) {
  state.pick = ((Math.round(b * 10) / 10) % 360 + 360) % 360;
  for (const [svg, line] of [['compass', 'rose-pick'], ['map', 'map-pick']]) {
    $(svg).setAttribute('aria-valuenow', String(Math.round(state.pick) % 360));
    $(svg).setAttribute('aria-valuetext', 'bearing ' + fmt(state.pick) + '°');
    const [x, y] = rosePoint(state.pick, 100);
    place(line, { x2: num(x), y2: num(y), visibility: 'visible' });
  }
}

function pickKeys(ev) {
  const steps = { ArrowRight: 1, ArrowUp: 1, ArrowLeft: -1, ArrowDown: -1, PageUp: 10, PageDown: -10 };
  const base = state.pick !== null ? state.pick
    : state.last && state.last.az !== null ? bearingOf(state.last.az) : 0;
  if (ev.key in steps) {
    setPick(base + steps[ev.key] * (ev.shiftKey && Math.abs(steps[ev.key]) === 1 ? 10 : 1));
  } else if (ev.key === 'Home') {
    setPick(state.last && state.last.az !== null ? bearingOf(state.last.az) : 0);
  } else if (ev.key === 'Enter') {
    if (state.pick === null) setPick(base);
    sendTarget(state.pick, NaN);
  } else {
    return;
  }
  ev.preventDefault();
}
$('compass').addEventListener('keydown', pickKeys);
$('map').addEventListener('keydown', pickKeys);

$('target-form').addEventListener('submit', (ev) => {
  ev.preventDefault();
  const read = (id) => {
    const t = $(id).value.trim();
    return t === '' ? NaN : Number(t);
  };
  const az = read('target-az');
  const e = read('target-el');
  if (!Number.isFinite(az) && !Number.isFinite(e)) {
    say('Give an azimuth, an elevation or both', true);
    return;
  }
  const L = state.limits;
  if (Number.isFinite(e) && (e < L.min_el || e > L.max_el)) {
    say('The elevation goes from ' + L.min_el + ' to ' + L.max_el + '°', true);
    return;
  }
  sendTarget(az, e);
});

function stopNow() {
  endJog(false);
  return queued(() => act('Stopped', 'POST', '/api/stop'));
}

$('stop').addEventListener('click', stopNow);
$('park').addEventListener('click', () => act('Parking', 'POST', '/api/park'));

// Escape stops, wherever the focus is; Space too where it types or presses
// nothing.
document.addEventListener('keydown', (ev) => {
  if (ev.key === 'Escape') {
    ev.preventDefault();
    stopNow();
    return;
  }
  const t = ev.target;
  const field = t.closest && t.closest('input, textarea, select, button, [contenteditable]');
  if (ev.key === ' ' && !field && !ev.repeat) {
    ev.preventDefault();
    stopNow();
  }
});

// ---- jog --------------------------------------------------------------------

// Held, a jog button turns the rotor toward the end of its range. The
// elevation is sent the range's end; the azimuth, whose ends are
// directions other turns also reach, a target JOG_LEAD degrees ahead of
// each reading (so the nearest way to it is the way asked, and each target
// is a small step from the one before), up to the end. Let go, the page
// hidden or left, or the link lost, it stops.
let jog = null;
// The jog's requests and the stops, one after the other: a target still on
// its way when the button is let go must not land after the stop.
let jogQueue = Promise.resolve();
const queued = (fn) => (jogQueue = jogQueue.then(fn));

function jogTarget(dir) {
  const L = state.limits;
  const s = state.last;
  if (dir === 'up') return { el: L.max_el };
  if (dir === 'down') return { el: L.min_el };
  if (!s || s.az === null) return null;
  const az = dir === 'cw' ? Math.min(L.max_az, s.az + JOG_LEAD) : Math.max(L.min_az, s.az - JOG_LEAD);
  return { az: Math.round(az * 10) / 10 };
}

function startJog(button) {
  if (jog) endJog(true);
  if (!state.last || state.last.link !== 'up') return;
  jog = { dir: button.dataset.jog, button, sent: null };
  button.classList.add('held');
  jogOn();
}

// With each reading while held: the target moved on as the rotor goes.
function jogOn() {
  if (!jog) return;
  const t = jogTarget(jog.dir);
  if (!t || jog.busy || (jog.sent && (t.az === undefined || Math.abs(t.az - jog.sent.az) < 1))) return;
  const j = jog;
  j.sent = t;
  j.busy = true;
  queued(() => sendTarget(t.az, t.el)).then(() => {
    j.busy = false;
  });
}

function endJog(send = true) {
  if (!jog) return;
  jog.button.classList.remove('held');
  jog = null;
  if (send) queued(() => act('Stopped', 'POST', '/api/stop'));
}

for (const b of document.querySelectorAll('[data-jog]')) {
  b.addEventListener('pointerdown', (ev) => {
    if (ev.button !== 0) return;
    b.setPointerCapture(ev.pointerId);
    startJog(b);
  });
  for (const name of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    b.addEventListener(name, () => {
      if (jog && jog.button === b) endJog();
    });
  }
  b.addEventListener('keydown', (ev) => {
    if ((ev.key === ' ' || ev.key === 'Enter') && !ev.repeat) startJog(b);
    if (ev.key === ' ' || ev.key === 'Enter') ev.preventDefault();
  });
  b.addEventListener('keyup', (ev) => {
    if ((ev.key === ' ' || ev.key === 'Enter') && jog && jog.button === b) endJog();
  });
  b.addEventListener('contextmenu', (ev) => ev.preventDefault());
}
window.addEventListener('blur', () => endJog());
document.addEventListener('visibilitychange', () => {
  if (document.hidden) endJog();
});

// ---- settings ---------------------------------------------------------------

function showPresets(presets) {
  const box = $('presets');
  box.replaceChildren();
  for (const p of presets) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = p.name;
    b.title = fmt(p.az) + '°, ' + fmt(p.el) + '°';
    b.dataset.testid = 'preset';
    b.addEventListener('click', () => sendTarget(p.az, p.el));
    box.appendChild(b);
  }
}

function applyConfig(cfg) {
  state.limits = cfg.limits;
  state.station = cfg.station || null;
  state.beamwidth = cfg.beamwidth || 30;
  showPresets(cfg.presets);
  for (const [id, lo, hi] of [['target-az', -360, 720], ['target-el', cfg.limits.min_el, cfg.limits.max_el]]) {
    $(id).min = String(lo);
    $(id).max = String(hi);
  }
  drawRoseRange();
  drawGaugeRange();
  drawMap();
}

// Until the bridge answers, and again when it has come back.
async function loadConfig() {
  for (let wait = 1000; ; wait = Math.min(wait * 2, 10000)) {
    try {
      const cfg = await api('GET', '/api/config');
      say('');
      return cfg;
    } catch (e) {
      say('Cannot read the bridge\'s settings (' + e.message + '); trying again', true);
      await sleep(wait);
    }
  }
}

function refreshConfig() {
  api('GET', '/api/config').then(applyConfig, () => {});
}

async function start() {
  takeFragmentToken();
  drawRose();
  drawGauge();
  showMark('rose-target', false);
  showMark('gauge-target', false);
  showBadge('none', 'connecting');
  applyConfig(await loadConfig());
  startFeed();
}

// ---- the built-in tracker (serve --track) --------------------------------------

const clock = (iso) => iso.slice(11, 16);

function showPasses(p) {
  $('sky').hidden = false;
  $('tracked').textContent = p.current ? p.current.name : p.bodies.join(', ');
  $('sky-pass').setAttribute('points', p.current ? p.current.track.map(([a, e]) => skyPoint(a, e).map(num).join(',')).join(' ') : '');
  $('sky-state').textContent = p.suspended ? 'Stopped: tracking resumes at the next pass'
    : p.current ? 'Pass ' + clock(p.current.aos) + '–' + clock(p.current.los) + ' UTC, up to ' + fmt(p.current.max_el) + '°'
    : 'No pass in the next two days';
  $('resume').hidden = !p.suspended;
  const list = $('next-passes');
  list.replaceChildren(...p.next.slice(0, 5).map((n) => {
    const li = document.createElement('li');
    li.textContent = n.name + ' ' + n.aos.slice(5, 10) + ' ' + clock(n.aos) + '–' + clock(n.los) + ' UTC, ' + fmt(n.max_el) + '°';
    return li;
  }));
  const az = parseFloat($('az').textContent), e = parseFloat($('el').textContent);
  const dot = $('sky-now');
  dot.setAttribute('visibility', isNaN(az) || isNaN(e) ? 'hidden' : 'visible');
  if (!isNaN(az) && !isNaN(e)) {
    const [x, y] = skyPoint(az, e);
    dot.setAttribute('cx', num(x));
    dot.setAttribute('cy', num(y));
  }
}

// A bridge without a tracker answers 404: the section stays hidden.
async function followPasses() {
  for (;;) {
    const res = await fetch('/api/passes', { headers: authHeaders(), cache: 'no-store' }).catch(() => null);
    if (res && res.status === 404) return;
    if (res && res.ok) showPasses(await res.json());
    await sleep(5000);
  }
}

$('resume').addEventListener('click', () => act('Tracking resumed', 'POST', '/api/track').then(followPassesOnce));
const followPassesOnce = () => api('GET', '/api/passes').then(showPasses, () => {});

start();
followPasses();
