// Great circles on a spherical Earth (about 0.5 % from the ellipsoid's
// distances), Maidenhead locators, and the map: an azimuthal equidistant
// projection centred on the station, so every straight line from the
// middle is a great circle and its length the distance.
'use strict';

const EARTH_KM = 6371.0088;  // the mean radius
const MAP_R = 100;           // the map's radius in its drawing units: the antipode
const deg = (r) => (r * 180) / Math.PI;
const toRad = (d) => (d * Math.PI) / 180;

// The initial bearing (0..360, clockwise from north) and the angle at the
// Earth's centre (radians) from a to b, each {lat, lon} in degrees.
function greatCircle(a, b) {
  const p1 = toRad(a.lat);
  const p2 = toRad(b.lat);
  const dl = toRad(b.lon - a.lon);
  const y = Math.sin(dl) * Math.cos(p2);
  const x = Math.cos(p1) * Math.sin(p2) - Math.sin(p1) * Math.cos(p2) * Math.cos(dl);
  // The haversine keeps short distances exact; atan2 keeps long ones.
  const h = Math.sin((p2 - p1) / 2) ** 2 + Math.cos(p1) * Math.cos(p2) * Math.sin(dl / 2) ** 2;
  const angle = 2 * Math.atan2(Math.sqrt(h), Math.sqrt(Math.max(0, 1 - h)));
  return { bearing: (deg(Math.atan2(y, x)) + 360) % 360, angle };
}

// The place reached from a going the bearing (degrees) through the angle
// (radians).
function destination(a, bearing, angle) {
  const p1 = toRad(a.lat);
  const t = toRad(bearing);
  const p2 = Math.asin(Math.sin(p1) * Math.cos(angle) + Math.cos(p1) * Math.sin(angle) * Math.cos(t));
  const l = toRad(a.lon) + Math.atan2(Math.sin(t) * Math.sin(angle) * Math.cos(p1),
                                      Math.cos(angle) - Math.sin(p1) * Math.sin(p2));
  return { lat: deg(p2), lon: ((deg(l) + 540) % 360) - 180 };
}

// "JN58td", "JN58", "JN58td25": the middle of the square; null if not one.
function parseLocator(text) {
  const s = text.trim().toUpperCase();
  if (!/^[A-R]{2}[0-9]{2}([A-X]{2}([0-9]{2})?)?$/.test(s)) return null;
  const steps = [['A', 18], ['0', 10], ['A', 24], ['0', 10]];
  let lon = -180, lat = -90, w = 360, h = 180;
  for (let k = 0; k < s.length / 2; ++k) {
    const [first, n] = steps[k];
    w /= n;
    h /= n;
    lon += (s.charCodeAt(2 * k) - first.charCodeAt(0)) * w;
    lat += (s.charCodeAt(2 * k + 1) - first.charCodeAt(0)) * h;
  }
  return { lat: lat + h / 2, lon: lon + w / 2 };
}

// "48.1,11.6" (or with a space, or "48.1 11.6"), or a locator.
function parsePlace(text) {
  const m = /^\s*([-+]?\d+(?:\.\d*)?)\s*[,; ]\s*([-+]?\d+(?:\.\d*)?)\s*$/.exec(text);
  if (m) {
    const lat = Number(m[1]);
    const lon = Number(m[2]);
    if (Math.abs(lat) <= 90 && Math.abs(lon) <= 180) return { lat, lon };
    return null;
  }
  return parseLocator(text);
}

const km = (angle) => angle * EARTH_KM;
const kmText = (angle) => Math.round(km(angle)).toLocaleString('en-GB') + ' km';
const placeText = (p) => Math.abs(p.lat).toFixed(2) + '°' + (p.lat < 0 ? 'S' : 'N') + ' ' +
                         Math.abs(p.lon).toFixed(2) + '°' + (p.lon < 0 ? 'W' : 'E');

// Where a place lies on the map centred on `home`.
function project(home, p) {
  const g = greatCircle(home, p);
  const r = (g.angle / Math.PI) * MAP_R;
  return [r * Math.sin(toRad(g.bearing)), -r * Math.cos(toRad(g.bearing))];
}

// The map's path for the coastlines: lines that the projection tears apart
// (near the antipode two neighbours may land on opposite sides) are cut.
function landPath(home, data) {
  const parts = [];
  const unit = data.unit;
  for (const line of data.lines) {
    let lon = line[0];
    let lat = line[1];
    let prev = null;
    for (let k = 0; k < line.length; k += 2) {
      if (k) {
        lon += line[k];
        lat += line[k + 1];
      }
      const [x, y] = project(home, { lat: lat / unit, lon: lon / unit });
      const jump = prev && Math.hypot(x - prev[0], y - prev[1]) > 20;
      parts.push((prev && !jump ? 'L' : 'M') + x.toFixed(1) + ',' + y.toFixed(1));
      prev = [x, y];
    }
  }
  return parts.join('');
}

// A wedge from the middle, `width` degrees round `heading`, to radius r.
function wedgePath(heading, width, r) {
  if (width >= 360) return `M${-r},0A${r},${r} 0 1 1 ${r},0A${r},${r} 0 1 1 ${-r},0Z`;
  const a = toRad(heading - width / 2);
  const b = toRad(heading + width / 2);
  const f = (v) => v.toFixed(1);
  return `M0,0L${f(r * Math.sin(a))},${f(-r * Math.cos(a))}` +
         `A${r},${r} 0 ${width > 180 ? 1 : 0} 1 ${f(r * Math.sin(b))},${f(-r * Math.cos(b))}Z`;
}

// A point of the map (its drawing units) as a bearing and angle, or null
// beyond the antipode.
function unproject(x, y) {
  const r = Math.hypot(x, y);
  if (r > MAP_R) return null;
  return { bearing: (deg(Math.atan2(x, -y)) + 360) % 360, angle: (r / MAP_R) * Math.PI };
}
