// Load for the bench scripts: registers users, or keeps clients logging in.
//   node login_clients.mjs register PORT COUNT
//   node login_clients.mjs login PORT CLIENTS SECONDS USERS
// Users are bench<i>@example.com with the password bench-password-<i>; login
// client i signs in as user i % USERS, one request after the other on its own
// keep-alive connection. SECONDS 0 runs until SIGTERM. Prints one JSON line.
import http from 'node:http';

const [mode, portText, countText, secondsText, usersText] = process.argv.slice(2);
const port = Number(portText);

const email = (i) => `bench${i}@example.com`;
const password = (i) => `bench-password-${i}`;

function post(agent, path, fields) {
  const body = new URLSearchParams(fields).toString();
  return new Promise((resolve, reject) => {
    const req = http.request(
      {
        host: '127.0.0.1',
        port,
        method: 'POST',
        path,
        agent,
        headers: {
          'Content-Type': 'application/x-www-form-urlencoded',
          'Content-Length': Buffer.byteLength(body),
        },
      },
      (res) => {
        res.resume();
        res.on('end', () => resolve({ status: res.statusCode, location: res.headers.location }));
      },
    );
    req.on('error', reject);
    req.end(body);
  });
}

// A sign-in succeeded when it is sent on to the dashboard.
const signedIn = (res) => res.status === 303 && res.location === '/';

async function register(count) {
  const agent = new http.Agent({ keepAlive: true });
  let next = 0;
  const failures = [];
  const worker = async () => {
    for (let i = next++; i < count; i = next++) {
      const res = await post(agent, '/register', {
        name: `Bench ${i}`,
        email: email(i),
        password: password(i),
        password_confirm: password(i),
      });
      if (!signedIn(res)) failures.push(`${email(i)}: ${res.status} ${res.location}`);
    }
  };
  await Promise.all(Array.from({ length: Math.min(count, 16) }, worker));
  agent.destroy();
  if (failures.length > 0) {
    console.error(`registration failed: ${failures.join(', ')}`);
    process.exit(1);
  }
  console.log(JSON.stringify({ registered: count }));
}

async function login(clients, seconds, users) {
  let stop = false;
  let logins = 0;
  let failures = 0;
  const started = process.hrtime.bigint();
  const report = () => {
    const elapsed = Number(process.hrtime.bigint() - started) / 1e9;
    console.log(JSON.stringify({ logins, failures, seconds: elapsed, per_second: logins / elapsed }));
  };
  process.on('SIGTERM', () => {
    report();
    process.exit(0);
  });
  if (seconds > 0) setTimeout(() => (stop = true), seconds * 1000);

  const client = async (i) => {
    const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
    const user = i % users;
    while (!stop) {
      try {
        const res = await post(agent, '/login', { email: email(user), password: password(user) });
        if (signedIn(res)) logins++;
        else failures++;
      } catch {
        failures++;
      }
    }
    agent.destroy();
  };
  await Promise.all(Array.from({ length: clients }, (_, i) => client(i)));
  report();
}

if (mode === 'register') {
  await register(Number(countText));
} else if (mode === 'login') {
  await login(Number(countText), Number(secondsText), Number(usersText));
} else {
  console.error('usage: login_clients.mjs register PORT COUNT | login PORT CLIENTS SECONDS USERS');
  process.exit(2);
}
