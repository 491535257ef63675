// The rotator console: readings pushed by the bridge over a fetch() stream of
// server-sent events (fetch, not EventSource, so the token goes in a header
// and never in a URL), and the targets, Stop and Park sent back as JSON.
'use strict';

const TOKEN_KEY = 'rotorctl-token';
const KEEP_MS = 10 * 60 * 1000;   // the plot's span
const TRAIL_MS = 5 * 60 * 1000;   // the rose's trail
const SAMPLE_MS = 500;            // kept samples at most this close
const QUIET_MS = 5000;            // a stream silent this long is dropped
const SVG = 'http://www.w3.org/2000/svg';

const $ = (id) => document.getElementById(id);
const state = { limits: { min_az: 0, max_az: 360, min_el: 0, max_el: 90 }, samples: [], last: null };

// ---- the token --------------------------------------------------------------

// #token=... once, then only in this tab's storage; the fragment is never
// sent to the server, and it is taken off the address bar.
function takeFragmentToken() {
  const m = /(?:^#|&)token=([^&]*)/.exec(location.hash);
  if (!m) return;
  sessionStorage.setItem(TOKEN_KEY, decodeURIComponent(m[1]));
  history.replaceState(null, '', location.pathname + location.search);
}

function authHeaders() {
  const t = sessionStorage.getItem(TOKEN_KEY);
  return t ? { Authorization: 'Bearer ' + t } : {};
}

let tokenWaiters = [];
function askToken() {
  $('token-box').hidden = false;
  $('token').focus();
  return new Promise((resolve) => tokenWaiters.push(resolve));
}

$('token-form').addEventListener('submit', (ev) => {
  ev.preventDefault();
  const t = $('token').value.trim();
  if (!t) return;
  sessionStorage.setItem(TOKEN_KEY, t);
  $('token').value = '';
  $('token-box').hidden = true;
  const waiting = tokenWaiters;
  tokenWaiters = [];
  waiting.forEach((resolve) => resolve());
});

// ---- requests ---------------------------------------------------------------

async function api(method, path, body) {
  for (;;) {
    const opts = { method, headers: authHeaders(), cache: 'no-store' };
    if (body !== undefined) {
      opts.headers['Content-Type'] = 'application/json';
      opts.body = JSON.stringify(body);
    }
    const res = await fetch(path, opts);
    if (res.status === 401) {
      await askToken();
      continue;
    }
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

const fmt = (v) => (v === null || v === undefined ? '–' : v.toFixed(1));

function sendTarget(az, el) {
  const body = {};
  if (Number.isFinite(az)) body.az = az;
  if (Number.isFinite(el)) body.el = el;
  const text = 'Target ' + (body.az !== undefined ? fmt(body.az) : '–') + '°, ' +
               (body.el !== undefined ? fmt(body.el) : '–') + '°';
  return act(text, 'POST', '/api/target', body);
}

// ---- the event stream -------------------------------------------------------

async function follow() {
  let wait = 500;
  for (;;) {
    const quit = new AbortController();
    let timer = setTimeout(() => quit.abort(), QUIET_MS);
    try {
      const res = await fetch('/api/events', { headers: authHeaders(), cache: 'no-store', signal: quit.signal });
      if (res.status === 401) {
        clearTimeout(timer);
        await askToken();
        continue;
      }
      if (!res.ok || !res.body) throw new Error('HTTP ' + res.status);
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
          if (data) show(JSON.parse(data));
          wait = 500;
        }
      }
    } catch (e) {
      // The bridge went away or the stream fell silent: try again below.
    }
    clearTimeout(timer);
    showLink(null);
    await new Promise((r) => setTimeout(r, wait));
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

function showLink(link) {
  const b = $('link');
  b.className = 'badge ' + (link || 'none');
  b.textContent = link ? 'link ' + link : 'no bridge';
}

function show(s) {
  state.last = s;
  const now = Date.now();
  $('az').textContent = fmt(s.az);
  $('el').textContent = fmt(s.el);
  $('shown-target-az').textContent = fmt(s.target_az);
  $('shown-target-el').textContent = fmt(s.target_el);
  $('moving').textContent = s.moving ? 'moving' : '';
  showLink(s.link);

  const known = s.az !== null && s.el !== null;
  if (known) {
    const [x, y] = rosePoint(s.az, 92);
    place('needle', { x2: num(x), y2: num(y), visibility: 'visible' });
    const [sx, sy] = skyPoint(s.az, s.el);
    place('sky-dot', { cx: num(sx), cy: num(sy), visibility: 'visible' });
    const [gx, gy] = gaugePoint(s.el, 92);
    place('gauge-needle', { x2: num(gx), y2: num(gy), visibility: 'visible' });
  }
  if (s.target_az !== null) {
    place('rose-target', { transform: `rotate(${num(s.target_az)})`, visibility: 'visible' });
  }
  if (s.target_el !== null) {
    const [x1, y1] = gaugePoint(s.target_el, 60);
    const [x2, y2] = gaugePoint(s.target_el, 104);
    place('gauge-target', { x1: num(x1), y1: num(y1), x2: num(x2), y2: num(y2), visibility: 'visible' });
  }

  const samples = state.samples;
  const sample = { t: now, az: s.az, el: s.el, taz: s.target_az, tel: s.target_el };
  // The newest sample moves with each event until SAMPLE_MS after the one
  // before it; then it stays and a new one starts.
  const n = samples.length;
  if (n >= 2 && now - samples[n - 2].t < SAMPLE_MS) samples[n - 1] = sample;
  else samples.push(sample);
  while (samples.length && now - samples[0].t > KEEP_MS) samples.shift();
  scheduleDraw();
}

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
  sendTarget(Math.round(az * 10) / 10, NaN);
});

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
  sendTarget(az, e);
});

$('stop').addEventListener('click', () => act('Stopped', 'POST', '/api/stop'));
$('park').addEventListener('click', () => act('Parking', 'POST', '/api/park'));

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

async function start() {
  takeFragmentToken();
  drawRose();
  drawGauge();
  showLink(null);
  try {
    const cfg = await api('GET', '/api/config');
    state.limits = cfg.limits;
    showPresets(cfg.presets);
  } catch (e) {
    say('Cannot read the bridge\'s settings: ' + e.message, true);
  }
  drawGaugeRange();
  follow();
}

start();
