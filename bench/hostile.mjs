// Figures for hostile clients, on the binary named by TALERWERK_BIN:
// the server's peak memory growth for one form post of "a&" repeated to just
// under 8 MiB, and the latency of a GET sent behind 1,000 registrations that
// were posted and dropped at once, and during 64 concurrent sign-ins.
//   TALERWERK_BIN=build/talerwerk node bench/hostile.mjs
import fs from 'node:fs';
import net from 'node:net';
import { startServer, register } from '../tests/server/harness.mjs';

const peak = (s) => Number(fs.readFileSync(`/proc/${s.proc.pid}/status`, 'utf8').match(/VmHWM:\s+(\d+)/)[1]);
const timed = async (fn) => { const t = process.hrtime.bigint(); await fn(); return Number(process.hrtime.bigint() - t) / 1e6; };
const median = (xs) => xs.sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const dropAfterSend = (port, bytes) => new Promise((resolve) => {
  const socket = net.connect(port, '127.0.0.1', () => socket.end(bytes, () => { socket.destroy(); resolve(); }));
  socket.on('error', resolve);
});

const s = await startServer();
try {
  await register(s, { email: 'taken@example.com', password: 'pw' });
  const before = peak(s);
  await s.request('POST', '/login', { body: 'a&'.repeat(4 * 1024 * 1024 - 16), headers: { 'Content-Type': 'application/x-www-form-urlencoded' } }).catch(() => {});
  console.log(`peak memory growth for one 8 MiB form post: ${((peak(s) - before) / 1024).toFixed(1)} MB (from ${(before / 1024).toFixed(1)} MB)`);

  const body = 'name=n&email=taken%40example.com&password=pw&password_confirm=pw';
  const post = `POST /register HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: ${body.length}\r\n\r\n${body}`;
  await Promise.all(Array.from({ length: 1000 }, () => dropAfterSend(s.port, post)));
  console.log(`GET behind 1,000 dropped registrations: ${(await timed(() => s.request('GET', '/login'))).toFixed(1)} ms`);
  await new Promise((r) => setTimeout(r, 8000));  // let any queue drain

  const logins = Array.from({ length: 64 }, (_, i) => s.request('POST', '/login', { body: { email: 'taken@example.com', password: 'wrong' }, localAddress: `127.0.4.${i + 1}` }));
  const gets = [];
  for (let i = 0; i < 20; ++i) gets.push(await timed(() => s.request('GET', '/login')));
  await Promise.all(logins);
  console.log(`GET median during 64 concurrent sign-ins: ${median(gets).toFixed(1)} ms`);
  const idle = [];
  for (let i = 0; i < 20; ++i) idle.push(await timed(() => s.request('GET', '/login')));
  console.log(`GET median idle: ${median(idle).toFixed(1)} ms`);
} finally {
  await s.stop();
}
