// Signing in and out in Chromium: the login and registration pages, the
// navigation bar's menus and logout.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import {
  appPerFile,
  assertNoProblems,
  inlineDisplay,
  registerThroughForm,
  screenshot,
  sessionCookie,
  waitForTailwind,
} from './harness.mjs';

const app = appPerFile();

describe('login and registration pages', () => {
  test('the login page is styled, titled and has no navigation bar', async () => {
    const { page, problems } = await app.newPage();
    const res = await page.goto('/login');
    assert.equal(res.status(), 200);
    assert.equal(res.headers()['content-type'], 'text/html; charset=utf-8');
    await waitForTailwind(page);
    assert.equal(await page.title(), 'Anmelden - Talerwerk');
    assert.equal(await page.locator('nav').count(), 0);
    assert.equal(await page.locator('h2').innerText(), 'Bei Talerwerk anmelden');
    // sr-only labels take no room; the submit button spans the form.
    const label = await page.locator('label[for="email"]').boundingBox();
    assert.ok(label.width <= 1 && label.height <= 1, JSON.stringify(label));
    const form = await page.locator('form').boundingBox();
    const button = await page.locator('button[type="submit"]').boundingBox();
    assert.equal(Math.round(button.width), Math.round(form.width));
    await screenshot(page, 'login');
    assertNoProblems(problems);
  });

  test('the registration page shows the error box for its own code only', async () => {
    const { page, problems } = await app.newPage();
    await page.goto('/register?error=password_mismatch');
    await waitForTailwind(page);
    assert.equal(await page.title(), 'Registrieren - Talerwerk');
    assert.equal(await page.locator('h3').innerText(), 'Die Passwörter stimmen nicht überein');
    await screenshot(page, 'register-error');

    await page.goto('/register?error=invalid');
    assert.equal(await page.locator('h3').count(), 0);
    await page.goto('/register');
    await waitForTailwind(page);
    await screenshot(page, 'register');
    assertNoProblems(problems);
  });

  test('the login page shows "required" in its red box', async () => {
    const { page, problems } = await app.newPage();
    await page.goto('/login?error=required');
    await waitForTailwind(page);
    const box = page.locator('h3');
    assert.equal(await box.innerText(), 'Bitte melde dich an, um diese Seite zu besuchen.');
    const colour = await box.evaluate((el) => getComputedStyle(el).color);
    assert.notEqual(colour, await page.locator('h2').evaluate((el) => getComputedStyle(el).color));
    await screenshot(page, 'login-error');
    assertNoProblems(problems);
  });
});

describe('signed in', () => {
  test('registering lands on / with the session cookie', async () => {
    const { page, context, problems } = await app.newPage();
    const { landing } = await registerThroughForm(page);
    assert.equal(new URL(landing.url()).pathname, '/');
    const cookie = await sessionCookie(context);
    assert.ok(cookie, 'user-session cookie set');
    assert.equal(cookie.httpOnly, true);
    assertNoProblems(problems);
  });

  test('the user menu opens and closes by its button and closes on a click elsewhere', async () => {
    const { page, problems } = await app.newPage({ viewport: { width: 1280, height: 800 } });
    const { landing } = await registerThroughForm(page, { name: 'Özlem <Test> & "Co"' });
    assert.equal(landing.status(), 200, 'GET / answers the page frame');
    await waitForTailwind(page);
    const button = page.getByRole('button', { name: 'Benutzermenü öffnen' });
    assert.equal(await button.locator('span').last().innerText(), 'Ö');
    assert.equal(await button.getAttribute('aria-expanded'), 'false');
    assert.equal(await inlineDisplay(page, '#user-menu'), 'none');
    assert.equal(await page.locator('#user-menu').isVisible(), false);

    await button.click();
    assert.equal(await inlineDisplay(page, '#user-menu'), 'block');
    assert.equal(await button.getAttribute('aria-expanded'), 'true');
    assert.ok(await page.getByRole('menuitem', { name: 'Profil' }).isVisible());
    assert.equal(await page.locator('#user-menu p').first().innerText(), 'Özlem <Test> & "Co"');
    await screenshot(page, 'user-menu');
    await button.click();
    assert.equal(await inlineDisplay(page, '#user-menu'), 'none');

    await button.click();
    assert.equal(await inlineDisplay(page, '#user-menu'), 'block');
    await page.locator('nav h1').click();
    assert.equal(await inlineDisplay(page, '#user-menu'), 'none');
    assert.equal(await button.getAttribute('aria-expanded'), 'false');
    assertNoProblems(problems);
  });

  test('the mobile menu at 375 px holds the links and logs out', async () => {
    const { page, context, problems } = await app.newPage({
      viewport: { width: 375, height: 740 },
    });
    const { landing } = await registerThroughForm(page, { name: 'Mia Mobil' });
    assert.equal(landing.status(), 200, 'GET / answers the page frame');
    await waitForTailwind(page);
    assert.equal(await page.locator('.hidden.md\\:block').isVisible(), false);
    const toggle = page.locator('button[onclick="toggleMobileMenu()"]');
    assert.ok(await toggle.isVisible());
    assert.equal(await page.locator('#mobile-menu').isVisible(), false);

    await toggle.click();
    const menu = page.locator('#mobile-menu');
    assert.ok(await menu.isVisible());
    assert.deepEqual(await menu.locator('a').allInnerTexts(), [
      'Dashboard',
      'Konten & Depots',
      'Transaktionen',
      'Kategorien',
      'Berichte',
    ]);
    assert.ok(await menu.getByText('Mia Mobil').isVisible());
    await screenshot(page, 'mobile-menu');
    // The mobile menu has no outside-click listener; only its button closes it.
    await page.locator('nav h1').click();
    assert.ok(await menu.isVisible());
    await toggle.click();
    assert.equal(await menu.isVisible(), false);

    await toggle.click();
    await Promise.all([
      page.waitForURL((url) => url.pathname === '/login'),
      menu.getByRole('button', { name: 'Abmelden' }).click(),
    ]);
    assert.equal(await sessionCookie(context), undefined);
    assertNoProblems(problems);
  });

  test('logging out through the user menu lands on /login and signs out', async () => {
    const { page, context, problems } = await app.newPage();
    const { landing } = await registerThroughForm(page);
    assert.equal(landing.status(), 200, 'GET / answers the page frame');
    await page.locator('button[onclick="toggleUserMenu()"]').click();
    await Promise.all([
      page.waitForURL((url) => url.pathname === '/login'),
      page.getByRole('menuitem', { name: 'Abmelden' }).click(),
    ]);
    assert.equal(await sessionCookie(context), undefined);
    const answer = await page.goto('/');
    assert.equal(new URL(answer.url()).pathname + new URL(answer.url()).search, '/login?error=required');
    assert.ok(await page.getByText('Bitte melde dich an, um diese Seite zu besuchen.').isVisible());
    // The message is shown once: the address drops it, a reload does not repeat it.
    assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, '/login');
    await page.reload();
    assert.equal(await page.getByText('Bitte melde dich an').count(), 0);
    assertNoProblems(problems);
  });
});
