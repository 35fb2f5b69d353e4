// Load for bench/writes, one JSON line each:
//   node write_clients.mjs create PORT CLIENTS SECONDS COOKIE
//     CLIENTS loops of POST /transactions, one after the other on each
//     client's own keep-alive connection; counts the acknowledged creates.
//   node write_clients.mjs read PORT SECONDS COOKIE
//     one loop of GET /accounts; the latency of each answer.
import http from 'node:http';

const [mode, portText, ...rest] = process.argv.slice(2);
const port = Number(portText);

function send(agent, method, path, cookie, body) {
  return new Promise((resolve, reject) => {
    const headers = { Cookie: cookie };
    if (body !== undefined) {
      headers['Content-Type'] = 'application/x-www-form-urlencoded';
      headers['Content-Length'] = Buffer.byteLength(body);
    }
    const req = http.request({ host: '127.0.0.1', port, method, path, agent, headers }, (res) => {
      res.resume();
      res.on('end', () => resolve({ status: res.statusCode, location: res.headers.location }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function create(clients, seconds, cookie) {
  let stop = false;
  let creates = 0;
  let failures = 0;
  setTimeout(() => (stop = true), seconds * 1000);
  const started = performance.now();
  const client = async (i) => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    for (let n = 0; !stop; n++) {
      const body = new URLSearchParams({
        description: `Bench ${i}-${n}`,
        amount: '12.50',
        type: 'expense',
        date: '2025-06-01',
      }).toString();
      try {
        const res = await send(agent, 'POST', '/transactions', cookie, body);
        if (res.status === 303 && res.location === '/transactions?success=transaction_created') creates++;
        else failures++;
      } catch {
        failures++;
      }
    }
    agent.destroy();
  };
  await Promise.all(Array.from({ length: clients }, (_, i) => client(i)));
  const elapsed = (performance.now() - started) / 1000;
  console.log(JSON.stringify({ creates, failures, seconds: elapsed, per_second: creates / elapsed }));
}

async function read(seconds, cookie) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const until = performance.now() + seconds * 1000;
  const times = [];
  let failures = 0;
  while (performance.now() < until) {
    const t0 = performance.now();
    const res = await send(agent, 'GET', '/accounts', cookie).catch(() => ({ status: 0 }));
    times.push(performance.now() - t0);
    if (res.status !== 200) failures++;
  }
  agent.destroy();
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(JSON.stringify({ reads: times.length, failures, p50: at(0.5), p99: at(0.99), max: times.at(-1) }));
}

if (mode === 'create') {
  const [clients, seconds, cookie] = rest;
  await create(Number(clients), Number(seconds), cookie);
} else if (mode === 'read') {
  const [seconds, cookie] = rest;
  await read(Number(seconds), cookie);
} else {
  console.error('usage: write_clients.mjs create PORT CLIENTS SECONDS COOKIE | read PORT SECONDS COOKIE');
  process.exit(2);
}
