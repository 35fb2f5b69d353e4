// Every page on a phone (375×812) and a laptop (1280×800), in the light and
// the dark look, with a full household of data: nothing wider than the window, every amount and every
// row action on screen, money and IBANs on one line, no serious or critical
// finding of axe-core; every dialog fits the window, can be walked by
// keyboard alone and gives focus back to the button that opened it.
import assert from 'node:assert/strict';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';

import {
  appPerFile,
  artifactsDir,
  assertNoProblems,
  screenshot,
  waitForTailwind,
} from './harness.mjs';
import { signedInHousehold } from './fixture.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const axePath = path.join(here, 'node_modules', 'axe-core', 'axe.min.js');

const sizes = [
  { name: 'phone', viewport: { width: 375, height: 812 } },
  { name: 'laptop', viewport: { width: 1280, height: 800 } },
];

// `open` brings the page into the state to check after it has loaded.
const signedOutPages = [
  { name: 'login', path: '/login' },
  { name: 'register', path: '/register' },
];
const signedInPages = [
  { name: 'dashboard', path: '/' },
  { name: 'accounts', path: '/accounts' },
  { name: 'transactions', path: '/transactions' },
  { name: 'rules', path: '/transactions#regelmaessig' },
  { name: 'categories', path: '/categories' },
  { name: 'reports', path: '/reports?year=2025' },
  { name: 'profile', path: '/profile' },
  { name: 'settings', path: '/settings' },
];

// Each dialog by the page and the button that opens it: an "add" button, or
// the first row's edit button, which fills the dialog in. `tab` is clicked
// first when the opener sits on a tab of its own.
const opens = (id) => `button[onclick="showModal('${id}')"], button[onclick="openCreateDialog('${id}')"]`;
const edits = (id) => `[data-edit-dialog="${id}"] >> nth=0`;
const dialogs = [
  { path: '/accounts', opener: opens('bankAccountModal'), id: 'bankAccountModal' },
  { path: '/accounts', opener: opens('depotModal'), id: 'depotModal' },
  { path: '/accounts', opener: edits('bankAccountModal'), id: 'bankAccountModal' },
  { path: '/accounts', opener: edits('depotModal'), id: 'depotModal' },
  { path: '/transactions', opener: opens('transactionModal'), id: 'transactionModal' },
  { path: '/transactions', opener: opens('recurringModal'), id: 'recurringModal' },
  { path: '/transactions', opener: opens('importModal'), id: 'importModal' },
  { path: '/transactions', opener: edits('transactionModal'), id: 'transactionModal' },
  { path: '/transactions', tab: '#tab-recurring', opener: edits('recurringModal'), id: 'recurringModal' },
  { path: '/categories', opener: opens('categoryModal'), id: 'categoryModal' },
  { path: '/categories', opener: edits('categoryModal'), id: 'categoryModal' },
];

const app = appPerFile();

async function openPage(size, signedIn, colorScheme = 'light') {
  const opened = await app.newPage({ viewport: size.viewport, colorScheme });
  if (signedIn) await signedInHousehold(app.server, opened.context);
  return opened;
}

async function visit(page, target) {
  await page.goto(target);
  await waitForTailwind(page);
  await page.evaluate(() => document.fonts.ready);
}

// The findings of axe-core of impact serious or critical inside `selector`,
// one line each.
async function axeFindings(page, selector = 'html') {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axePath });
  const violations = await page.evaluate(async (where) => {
    const result = await window.axe.run(where, { resultTypes: ['violations'] });
    return result.violations.map((v) => ({
      id: v.id,
      impact: v.impact,
      nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 5),
    }));
  }, selector);
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id}: ${v.nodes.join(', ')}`);
}

// What of the page a reader cannot see without scrolling sideways: the
// document wider than the window; an amount, a button or a link cut off by
// the window or by a scrolling box around it; an amount or an IBAN broken
// over two lines.
function layoutFaults(page) {
  return page.evaluate(() => {
    const faults = [];
    const width = window.innerWidth;
    const doc = document.documentElement;
    if (doc.scrollWidth > width) faults.push(`document ${doc.scrollWidth}px wide in ${width}px`);

    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';
    const describe = (el) => `${el.tagName.toLowerCase()} "${el.textContent.trim().slice(0, 40)}"`;
    // The horizontal extent the element can be seen in: the window, narrowed
    // by every ancestor that clips or scrolls.
    const visibleSpan = (el) => {
      let left = 0;
      let right = width;
      for (let a = el.parentElement; a; a = a.parentElement) {
        if (getComputedStyle(a).overflowX !== 'visible') {
          const r = a.getBoundingClientRect();
          left = Math.max(left, r.left);
          right = Math.min(right, r.right);
        }
      }
      return [left, right];
    };
    const checkOnScreen = (el) => {
      const r = el.getBoundingClientRect();
      const [left, right] = visibleSpan(el);
      if (r.left < left - 0.5 || r.right > right + 0.5) {
        faults.push(`${describe(el)} at ${Math.round(r.left)}–${Math.round(r.right)}px, visible ${Math.round(left)}–${Math.round(right)}px`);
      }
    };
    // Text nodes whose text matches, each with the range that covers the match.
    const matches = (pattern) => {
      const found = [];
      const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const el = node.parentElement;
        if (!el || el.closest('script, style, option') || !shown(el)) continue;
        for (const m of node.data.matchAll(pattern)) {
          const range = document.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          found.push({ el, text: m[0], range });
        }
      }
      return found;
    };
    const oneLine = ({ text, range }) => {
      const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      if (tops.size > 1) faults.push(`"${text}" broken over ${tops.size} lines`);
    };
    for (const money of matches(/[+-]?\d{1,3}(?:\.\d{3})*,\d{2} €/g)) {
      checkOnScreen(money.el);
      oneLine(money);
    }
    for (const iban of matches(/[A-Z]{2}\d{2}(?: \d{4})+(?: \d{1,4})?/g)) oneLine(iban);
    for (const el of document.querySelectorAll('button, a[href], input, select')) {
      if (shown(el) && !el.closest('.hidden')) checkOnScreen(el);
    }
    return [...new Set(faults)];
  });
}

// Buttons and links whose content has no letter or digit (an emoji, an icon) and no
// aria-label: without a colour emoji font they show an empty box, and a
// screen reader reads the emoji's name at best.
function unnamedIcons(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('button, a[href]')]
      .filter((el) => !/[\p{L}\p{N}]/u.test(el.textContent) && !el.getAttribute('aria-label')?.trim())
      .map((el) => `${el.tagName.toLowerCase()} "${el.textContent.trim()}" without aria-label`));
}

for (const size of sizes) {
  describe(`${size.name} ${size.viewport.width}×${size.viewport.height}`, () => {
    for (const [signedIn, scheme] of [[false, 'light'], [true, 'light'], [false, 'dark'], [true, 'dark']]) {
      test(`${signedIn ? 'signed-in' : 'signed-out'} pages fit, read and pass axe-core (${scheme})`, async () => {
        const { page, problems } = await openPage(size, signedIn, scheme);
        // Every page is looked at before the verdict, so one run names all faults.
        const faults = {};
        for (const p of signedIn ? signedInPages : signedOutPages) {
          await visit(page, p.path);
          if (scheme === 'dark') {
            // The dark look is there: the page is not drawn on white.
            const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
            assert.notEqual(background, 'rgb(255, 255, 255)', `${p.name}: dark background`);
          }
          await screenshot(page, `access-${p.name}-${size.name}-${scheme}`);
          const found = [...(await layoutFaults(page)), ...(await unnamedIcons(page)), ...(await axeFindings(page))];
          if (found.length > 0) faults[p.name] = found;
        }
        assert.deepEqual(faults, {});
        assertNoProblems(problems);
      });
    }

    // Colours do not depend on the width: the dark look's dialogs once, at the laptop size.
    for (const scheme of size.name === 'laptop' ? ['light', 'dark'] : ['light']) test(`dialogs fit, keep the keyboard inside and give focus back (${scheme})`, async () => {
      const { page, problems } = await openPage(size, true, scheme);
      for (const d of dialogs) {
        if (new URL(page.url() || 'about:blank', 'http://x').pathname !== d.path) await visit(page, d.path);
        if (d.tab) await page.click(d.tab);
        const opener = page.locator(d.opener);
        const dialog = page.locator(`#${d.id}`);
        const editTitle = await opener.getAttribute('data-edit-title');
        const what = `${d.id}${editTitle ? ' edit' : ''} (${size.name})`;

        // Named by its heading, modal, and first field focused.
        await opener.focus();
        await page.keyboard.press('Enter');
        await dialog.waitFor({ state: 'visible' });
        assert.equal(await dialog.getAttribute('role'), 'dialog', what);
        assert.equal(await dialog.getAttribute('aria-modal'), 'true', what);
        const heading = await dialog.evaluate((el) => document.getElementById(el.getAttribute('aria-labelledby'))?.textContent);
        assert.ok(heading && heading.trim().length > 0, `${what}: aria-labelledby names the heading`);
        if (editTitle) assert.equal(heading.trim(), editTitle, `${what}: the edit fills the dialog in`);
        const focusables = await dialog.evaluate((el) =>
          [...el.querySelectorAll('input, select, textarea, button, a[href]')]
            .filter((f) => f.getClientRects().length > 0 && !f.disabled).map((f) => f.id || f.textContent.trim()));
        const focused = () => page.evaluate((id) => {
          const a = document.activeElement;
          return { inside: document.getElementById(id).contains(a), key: a.id || a.textContent.trim() };
        }, d.id);
        assert.deepEqual(await focused(), { inside: true, key: focusables[0] }, `${what}: first field focused`);

        // The box is inside the window and scrolls when the form is taller.
        const box = await dialog.evaluate((el) => {
          const b = el.querySelector('h3').parentElement;
          const r = b.getBoundingClientRect();
          return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, scrollTop: b.scrollTop, overflowY: getComputedStyle(b).overflowY };
        });
        const { width, height } = size.viewport;
        assert.ok(box.left >= 0 && box.right <= width && box.top >= 0 && box.bottom <= height, `${what}: box ${JSON.stringify(box)} in ${width}×${height}`);
        assert.ok(box.left >= 8 && width - box.right >= 8, `${what}: box keeps a margin to the edges`);
        assert.equal(box.overflowY, 'auto', `${what}: the box scrolls itself`);
        // It opens at its top, however far it was scrolled when last closed.
        assert.equal(box.scrollTop, 0, `${what}: opens scrolled to its heading`);
        assert.deepEqual(await axeFindings(page, `#${d.id}`), [], `${what}: axe-core`);
        await page.screenshot({ path: path.join(artifactsDir, `access-${d.id}${editTitle ? '-edit' : ''}-${size.name}-${scheme}.png`) });

        // Tab walks every control once and comes back to the first; Shift+Tab
        // from the first goes to the last.
        // (A date field takes a Tab for each of its day, month and year parts.)
        for (let i = 1; i <= focusables.length; i += 1) {
          const from = (await focused()).key;
          for (let part = 0; part < 5; part += 1) {
            await page.keyboard.press('Tab');
            if ((await focused()).key !== from) break;
          }
          assert.deepEqual(await focused(), { inside: true, key: focusables[i % focusables.length] }, `${what}: Tab ${i}`);
        }
        await page.keyboard.press('Shift+Tab');
        assert.deepEqual(await focused(), { inside: true, key: focusables.at(-1) }, `${what}: Shift+Tab`);

        // Escape closes and the opener has focus again.
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'hidden' });
        assert.equal(await page.evaluate(() => document.activeElement.textContent.trim()), await opener.evaluate((el) => el.textContent.trim()), `${what}: focus back after Escape`);

        // So does "Abbrechen", reached by keyboard.
        await page.keyboard.press('Enter');
        await dialog.waitFor({ state: 'visible' });
        await dialog.getByRole('button', { name: 'Abbrechen' }).focus();
        await page.keyboard.press('Enter');
        await dialog.waitFor({ state: 'hidden' });
        assert.equal(await opener.evaluate((el) => el === document.activeElement), true, `${what}: focus back after Abbrechen`);
      }
      assertNoProblems(problems);
    });
  });
}
