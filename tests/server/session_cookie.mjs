// The signed cookie form, read and written the way the server does, so a test
// can look inside a cookie and sign one with the test server's secret:
//   base64url( time "|" base64url(values) "|" base64url(HMAC-SHA256(secret, name|time|values)) )
// with values as "<key length>:<key><tag>", tags n, u<decimal>; and s<length>:<bytes>.
import crypto from 'node:crypto';

const b64 = (buf) => Buffer.from(buf).toString('base64url');

export function serializeValues(values) {
  return Object.keys(values).sort().map((key) => {
    const v = values[key];
    const tag = v === null ? 'n' : typeof v === 'bigint' || typeof v === 'number' ? `u${v};` : `s${Buffer.byteLength(v)}:${v}`;
    return `${Buffer.byteLength(key)}:${key}${tag}`;
  }).join('');
}

export function signCookie(secret, name, values, time = Math.floor(Date.now() / 1000)) {
  const encoded = b64(serializeValues(values));
  const mac = crypto.createHmac('sha256', secret).update(`${name}|${time}|${encoded}`).digest();
  return `${name}=${b64(`${time}|${encoded}|${b64(mac)}`)}`;
}

// { time, values } of a "name=value" pair (texts and numbers only).
export function readCookie(pair) {
  const [, value] = pair.split('=');
  const [time, encoded] = Buffer.from(value, 'base64url').toString('utf8').split('|');
  let rest = Buffer.from(encoded, 'base64url').toString('utf8');
  const values = {};
  while (rest.length > 0) {
    const colon = rest.indexOf(':');
    const keyLength = Number(rest.slice(0, colon));
    const key = rest.slice(colon + 1, colon + 1 + keyLength);
    rest = rest.slice(colon + 1 + keyLength);
    if (rest[0] === 'n') {
      values[key] = null;
      rest = rest.slice(1);
    } else if (rest[0] === 'u') {
      const end = rest.indexOf(';');
      values[key] = Number(rest.slice(1, end));
      rest = rest.slice(end + 1);
    } else {
      const c = rest.indexOf(':');
      const length = Number(rest.slice(1, c));
      values[key] = rest.slice(c + 1, c + 1 + length);
      rest = rest.slice(c + 1 + length);
    }
  }
  return { time: Number(time), values };
}

// The harness's default secret for a server on this port.
export const secretOf = (server) => `test-secret-of-32-bytes-or-more-${server.port}`;
export const sha256 = (text) => crypto.createHash('sha256').update(text).digest('hex');
