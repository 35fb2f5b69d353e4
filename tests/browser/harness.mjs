// Drives Debian's chromium (through playwright-core) against the real server.
// A page loads everything from the server itself: any request to another host
// is blocked and recorded as a problem, so a test that asserts no problems
// fails when a page reaches out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before } from 'node:test';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

import { startServer } from '../server/harness.mjs';

export { startServer };

const here = path.dirname(fileURLToPath(import.meta.url));
export const artifactsDir = path.join(here, 'artifacts');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM to its path)');
}

// The browser's language (TALERWERK_BROWSER_LANG, German unless set): the
// test command runs the browser tests once in German and once in English, so
// nothing a page does may depend on the browser's language.
export const browserLanguage = process.env.TALERWERK_BROWSER_LANG || 'de-DE';

export async function launchBrowser() {
  const args = [
    `--lang=${browserLanguage}`,
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  // Chromium refuses to start its sandbox as root; elsewhere keep it.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return chromium.launch({ executablePath: findChromium(), headless: true, args });
}

function isLocal(url) {
  return ['localhost', '127.0.0.1', '[::1]'].includes(url.hostname);
}

// A fresh browser context on the server with the outside world blocked.
// `problems` collects page errors, console errors, failed assets and every
// request to another host, so a test can assert there were none; requests to
// another host also go into `outside`, which startApp checks at the end.
export async function newContext(browser, server, options = {}, outside = []) {
  const baseURL = `http://127.0.0.1:${server.port}`;
  const context = await browser.newContext({ baseURL, locale: browserLanguage, ...options });
  const problems = [];
  await context.route('**/*', async (route) => {
    const url = new URL(route.request().url());
    if (isLocal(url)) return route.continue();
    problems.push(`request to another host: ${url.href}`);
    outside.push(url.href);
    return route.abort('blockedbyclient');
  });
  context.on('page', (page) => watchPage(page, problems));
  return { context, problems, baseURL };
}

function watchPage(page, problems) {
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  // A failed page load or fetch is a test's business (pages answer failed
  // fetches themselves); a missing script, style, image or font is a fault.
  const assets = ['script', 'stylesheet', 'image', 'font'];
  page.on('response', (res) => {
    if (res.status() >= 400 && assets.includes(res.request().resourceType())) {
      problems.push(`${res.status()} for ${res.url()}`);
    }
  });
  page.on('console', (msg) => {
    if (msg.type() === 'error' && !msg.text().startsWith('Failed to load resource:')) {
      problems.push(`console error: ${msg.text()}`);
    }
  });
}

// One server and one browser for a test file (close() fails when any page
// of it sent a request to another host); each test takes a fresh context
// (and so a fresh cookie jar) with newPage(). The pages are driven with rules
// that do not book (recurrence.booking off): the scenarios count the rows
// they put in themselves.
export async function startApp() {
  const server = await startServer({ staticDir: true, env: { 'RECURRENCE.BOOKING': 'false' } });
  let browser;
  try {
    browser = await launchBrowser();
  } catch (e) {
    await server.stop();
    throw e;
  }
  const contexts = [];
  const outside = [];
  return {
    server,
    browser,
    async newPage(options) {
      const { context, problems, baseURL } = await newContext(browser, server, options, outside);
      contexts.push(context);
      context.setDefaultTimeout(10000);
      const page = await context.newPage();
      return { page, context, problems, baseURL };
    },
    async close() {
      for (const c of contexts) await c.close().catch(() => {});
      await browser.close().catch(() => {});
      await server.stop();
      // Whatever a test filtered from its problems: no page may reach out.
      assert.deepEqual(outside, [], `requests to another host:\n${outside.join('\n')}`);
    },
  };
}

// Starts the app before a file's tests and closes it after them. The handle
// is filled in by the before hook, so it is used inside tests only; `sql` runs
// a statement on the server's database and trims the answer.
export function appPerFile() {
  const app = { sql: (text) => app.server.db(text).trim() };
  before(async () => {
    Object.assign(app, await startApp());
  });
  after(async () => {
    await app.close?.();
  });
  return app;
}

let counter = 0;
export function uniqueEmail() {
  counter += 1;
  return `browser-${process.pid}-${Date.now()}-${counter}@example.com`;
}

// Registers through the form on /register. Resolves once the browser has
// received the answer of the redirect target "/"; `landing` is that answer,
// so a test can look at its status before it relies on the page.
export async function registerThroughForm(
  page,
  { name = 'Anna Beispiel', email = uniqueEmail(), password = 'geheim123' } = {},
) {
  await page.goto('/register');
  await page.fill('#name', name);
  await page.fill('#email', email);
  await page.fill('#password', password);
  await page.fill('#password_confirm', password);
  const isPath = (method, pathname) => (r) =>
    r.request().method() === method && new URL(r.url()).pathname === pathname;
  const [posted, landing] = await Promise.all([
    page.waitForResponse(isPath('POST', '/register')),
    page.waitForResponse(isPath('GET', '/')),
    page.click('button[type="submit"]'),
  ]);
  assert.equal(posted.status(), 303);
  assert.equal(posted.headers().location, '/');
  if (landing.ok()) await page.waitForLoadState('load');
  return { name, email, password, landing };
}

// Registers a new user by a plain request into the context's cookie jar (the
// form belongs to the sign-in scenarios, and this does not wait on "/");
// resolves with the e-mail address and the user's id.
export async function registerByRequest(
  server,
  context,
  { name = 'Anna Beispiel', email = uniqueEmail(), password = 'geheim123' } = {},
) {
  const res = await context.request.post('/register', {
    form: { name, email, password, password_confirm: password },
    maxRedirects: 0,
  });
  assert.equal(res.status(), 303);
  const user = server.db(`SELECT id FROM users WHERE email = '${email}'`).trim();
  return { email, user };
}

// Waits until Chart.js reported each canvas drawn, then counts the canvas
// pixels that are not transparent; `type` and `labels` (their number) come
// from the chart.
export async function drawnCharts(page, ids) {
  await page.waitForFunction(
    (list) => list.every((id) => document.getElementById(id)?.dataset.drawn === 'true'),
    ids,
    { timeout: 15000 },
  );
  return page.evaluate((list) =>
    list.map((id) => {
      const canvas = document.getElementById(id);
      const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
      let painted = 0;
      for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) painted++;
      const chart = Chart.getChart(id);
      return { id, painted, total: data.length / 4, type: chart.config.type, labels: chart.data.labels.length };
    }), ids);
}

// The signed session cookie of the context, or undefined.
export async function sessionCookie(context) {
  return (await context.cookies()).find((c) => c.name === 'user-session');
}

// Waits until the stylesheet applies: the body's bg-gray-50 gives it a
// background colour.
export async function waitForTailwind(page) {
  await page.waitForFunction(
    () => getComputedStyle(document.body).backgroundColor !== 'rgba(0, 0, 0, 0)',
    null,
    { timeout: 10000 },
  );
}

// Saves a full-page screenshot as artifacts/<name>.png and returns its path.
export async function screenshot(page, name) {
  fs.mkdirSync(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  await page.screenshot({ path: file, fullPage: true });
  return file;
}

export function assertNoProblems(problems) {
  assert.deepEqual(problems, [], problems.join('\n'));
}

// The inline display style of an element ("none", "block", ...).
export function inlineDisplay(page, selector) {
  return page.$eval(selector, (el) => el.style.display);
}
