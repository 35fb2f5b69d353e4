// Loads signed-in pages in headless Chromium, each time in a fresh context
// (empty cache) through a pass-through in front of the server, and prints one
// JSON line per page with the median times to DOMContentLoaded and to load,
// in two forms:
//   served: the page as the server sends it, its stylesheet and Chart.js from /static;
//   cdn:    the same page with the head it had before, Tailwind's in-browser
//           build and Chart.js from jsDelivr (with their integrity hashes),
//           those addresses answered here from the npm files (the old
//           head's chart tag is parser-blocking, before the charts' script).
//   node page_load.mjs BASE_URL COOKIE RUNS PATH...
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from '../tests/browser/harness.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const [base, cookie, runsText, ...paths] = process.argv.slice(2);
if (!base || !cookie || !runsText || paths.length === 0) {
  console.error('usage: node page_load.mjs BASE_URL COOKIE RUNS PATH...');
  process.exit(2);
}
const runs = Number(runsText);

function sri(bytes) {
  return `sha384-${crypto.createHash('sha384').update(bytes).digest('base64')}`;
}

const tailwindURL = 'https://cdn.jsdelivr.net/npm/@tailwindcss/browser@4.3.5/dist/index.global.js';
const chartURL = 'https://cdn.jsdelivr.net/npm/chart.js@4.6.3/dist/chart.umd.js';
const tailwind = fs.readFileSync(
  path.join(repo, 'tests/browser/node_modules/@tailwindcss/browser/dist/index.global.js'),
);
// The served file is the npm package's dist/chart.umd.js byte for byte
// (scripts/build-assets.sh --check holds it so).
const header = fs.readFileSync(path.join(repo, 'src/views/asset_paths.h'), 'utf8');
const chartPath = /kChartScriptPath = "([^"]+)"/.exec(header)[1];
const stylesheetPath = /kStylesheetPath = "([^"]+)"/.exec(header)[1];
const chart = fs.readFileSync(path.join(repo, chartPath.slice(1)));
const cdnFiles = new Map([
  [tailwindURL, tailwind],
  [chartURL, chart],
]);

// The head and the chart tags as the pages wrote them before: Chart.js
// parser-blocking before the charts' script.
function cdnForm(html) {
  const link = `<link rel="stylesheet" href="${stylesheetPath}">`;
  const charts = `<script async src="/static/js/dashboard-charts.js" data-chart-library="${chartPath}"></script>`;
  if (!html.includes(link)) throw new Error(`the page links no ${stylesheetPath}`);
  if (html.includes('data-chart-library') && !html.includes(charts)) throw new Error(`no ${charts}`);
  return html
    .replace(link, `<script src="${tailwindURL}" integrity="${sri(tailwind)}" crossorigin="anonymous"></script>`)
    .replace(
      charts,
      `<script src="${chartURL}" integrity="${sri(chart)}" crossorigin="anonymous"></script>\n` +
        '<script src="/static/js/dashboard-charts.js"></script>',
    );
}

// A pass-through in front of the server for each form, so that the document
// takes the same way in both: HTML answers are read whole and, for the CDN
// form, given the old head; everything else is piped as it comes.
// The server's Content-Security-Policy allows scripts from itself only, so
// the old head's scripts from jsDelivr would never run and the reference page
// would never be styled: its form allows that host for scripts, as the pages
// of that time did.
function cdnPolicy(policy) {
  return policy?.replace("script-src 'self'", "script-src 'self' https://cdn.jsdelivr.net");
}

function startProxy(rewrite, rewritePolicy = (policy) => policy) {
  const target = new URL(base);
  const server = http.createServer((req, res) => {
    const upstream = http.request(
      { host: target.hostname, port: target.port, method: req.method, path: req.url, headers: req.headers },
      (answer) => {
        if (!String(answer.headers['content-type']).startsWith('text/html')) {
          res.writeHead(answer.statusCode, answer.headers);
          answer.pipe(res);
          return;
        }
        const chunks = [];
        answer.on('data', (c) => chunks.push(c));
        answer.on('end', () => {
          const body = Buffer.from(rewrite(Buffer.concat(chunks).toString('utf8')));
          const headers = { ...answer.headers, 'content-length': String(body.length) };
          if (headers['content-security-policy']) {
            headers['content-security-policy'] = rewritePolicy(headers['content-security-policy']);
          }
          delete headers['transfer-encoding'];
          res.writeHead(answer.statusCode, headers);
          res.end(body);
        });
      },
    );
    upstream.on('error', () => res.destroy());
    req.pipe(upstream);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}` }));
  });
}

async function measure(browser, proxy, pagePath, form) {
  const context = await browser.newContext({ baseURL: proxy, locale: 'de-DE' });
  // The value may hold "=" itself (base64 padding).
  const split = cookie.indexOf('=');
  const [name, value] = [cookie.slice(0, split), cookie.slice(split + 1)];
  await context.addCookies([{ name, value, url: proxy }]);
  const outside = [];
  // Every https request, and only those, stops at a handler through the
  // browser's Fetch domain (Playwright's own routes would stop every request,
  // the server's too, and add their round trip to each): the CDN stand-ins
  // answer from memory, quicker than any network; anything else is refused.
  // Both forms load with the same handler in place.
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  cdp.on('Fetch.requestPaused', ({ requestId, request }) => {
    const body = cdnFiles.get(request.url);
    if (!body) {
      outside.push(request.url);
      cdp.send('Fetch.failRequest', { requestId, errorReason: 'BlockedByClient' }).catch(() => {});
      return;
    }
    cdp
      .send('Fetch.fulfillRequest', {
        requestId,
        responseCode: 200,
        responseHeaders: [
          { name: 'Content-Type', value: 'application/javascript; charset=utf-8' },
          { name: 'Access-Control-Allow-Origin', value: '*' },
        ],
        body: body.toString('base64'),
      })
      .catch(() => {});
  });
  await cdp.send('Fetch.enable', { patterns: [{ urlPattern: 'https://*' }] });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  const response = await page.goto(pagePath, { waitUntil: 'load' });
  if (response.status() !== 200) throw new Error(`${pagePath} answered ${response.status()}`);
  // Styled: the body's bg-gray-50 applies (the in-browser build does it after parsing).
  await page.waitForFunction(() => getComputedStyle(document.body).backgroundColor !== 'rgba(0, 0, 0, 0)');
  const t = await page.evaluate(() => {
    const n = performance.getEntriesByType('navigation')[0];
    return { dcl: n.domContentLoadedEventEnd - n.startTime, load: n.loadEventEnd - n.startTime };
  });
  await context.close();
  if (outside.length > 0 || errors.length > 0) {
    throw new Error(`${form} ${pagePath}: ${[...outside, ...errors].join('; ')}`);
  }
  return t;
}

function median(values) {
  const v = [...values].sort((a, b) => a - b);
  const mid = Math.floor(v.length / 2);
  return v.length % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

const proxies = { served: await startProxy((html) => html), cdn: await startProxy(cdnForm, cdnPolicy) };
const browser = await launchBrowser();
try {
  for (const pagePath of paths) {
    // Two warm-up loads of each form, then the forms take turns, so load on
    // the machine falls on both alike.
    const once = (form) => measure(browser, proxies[form].url, pagePath, form);
    for (const form of ['served', 'cdn']) for (let i = 0; i < 2; i++) await once(form);
    const times = { served: [], cdn: [] };
    for (let i = 0; i < runs; i++) {
      for (const form of ['served', 'cdn']) times[form].push(await once(form));
    }
    const summary = { path: pagePath };
    for (const form of ['served', 'cdn']) {
      summary[form] = {
        dcl: median(times[form].map((t) => t.dcl)),
        load: median(times[form].map((t) => t.load)),
      };
    }
    console.log(JSON.stringify(summary));
  }
} finally {
  await browser.close();
  for (const { server } of Object.values(proxies)) server.close();
}
