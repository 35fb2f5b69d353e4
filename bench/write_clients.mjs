// Load for bench/writes, one JSON line each:
//   node write_clients.mjs create PORT CLIENTS SECONDS COOKIE
//     CLIENTS loops of POST /transactions, one after the other on each
//     client's own keep-alive connection; counts the acknowledged creates.
//     The requests are written and their answers read on a plain socket:
//     node's HTTP client cost about 0.25 ms a request here, as much as the
//     server's whole path besides the commit, and one client waits for it
//     in series with every create.
//   node write_clients.mjs read PORT SECONDS COOKIE
//     one loop of GET /accounts; the latency of each answer.
import http from 'node:http';
import net from 'node:net';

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

// One keep-alive connection that sends a request and resolves with the
// answer's status and Location once the head and Content-Length bytes of
// body are in.
function rawConnection() {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    socket.setNoDelay(true);
    let pending = null;
    let buffered = Buffer.alloc(0);
    const fail = (err) => {
      if (pending) pending.reject(err);
      pending = null;
    };
    socket.on('data', (data) => {
      buffered = buffered.length === 0 ? data : Buffer.concat([buffered, data]);
      const end = buffered.indexOf('\r\n\r\n');
      if (end < 0 || pending === null) return;
      const head = buffered.subarray(0, end).toString('latin1');
      const length = Number(/\r\ncontent-length: *(\d+)/i.exec(head)?.[1] ?? NaN);
      if (Number.isNaN(length)) return fail(new Error('answer without Content-Length'));
      if (buffered.length < end + 4 + length) return;
      buffered = buffered.subarray(end + 4 + length);
      const location = /\r\nlocation: *([^\r]*)/i.exec(head)?.[1];
      const done = pending;
      pending = null;
      done.resolve({ status: Number(head.slice(9, 12)), location });
    });
    socket.on('error', (err) => {
      fail(err);
      reject(err);
    });
    socket.on('close', () => fail(new Error('connection closed')));
    socket.on('connect', () =>
      resolve({
        send(request) {
          return new Promise((res, rej) => {
            pending = { resolve: res, reject: rej };
            socket.write(request);
          });
        },
        close: () => socket.destroy(),
      }),
    );
  });
}

async function create(clients, seconds, cookie) {
  let stop = false;
  let creates = 0;
  let failures = 0;
  setTimeout(() => (stop = true), seconds * 1000);
  const started = performance.now();
  const client = async (i) => {
    let connection = null;
    for (let n = 0; !stop; n++) {
      const body = new URLSearchParams({
        description: `Bench ${i}-${n}`,
        amount: '12.50',
        type: 'expense',
        date: '2025-06-01',
      }).toString();
      const request =
        `POST /transactions HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nCookie: ${cookie}\r\n` +
        `Content-Type: application/x-www-form-urlencoded\r\nContent-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
      try {
        connection ??= await rawConnection();
        const res = await connection.send(request);
        if (res.status === 303 && res.location === '/transactions?success=transaction_created') creates++;
        else failures++;
      } catch {
        failures++;
        connection?.close();
        connection = null;
      }
    }
    connection?.close();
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
