// GET /healthz: no session needed, "ok" while the database answers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { startServer } from './harness.mjs';

test('the health route answers ok without a session and logs only the request line', async () => {
  const s = await startServer();
  try {
    const res = await s.request('GET', '/healthz');
    assert.equal(res.status, 200);
    assert.equal(res.body, 'ok');
    assert.match(res.headers['content-type'], /^text\/plain/);
    assert.equal((await s.request('HEAD', '/healthz')).status, 200);
    assert.equal((await s.request('POST', '/healthz')).status, 404);
    const lines = await s.logLines('/healthz', 3);
    assert.equal(lines.length, 3, lines.join('\n'));
  } finally {
    await s.stop();
  }
});
