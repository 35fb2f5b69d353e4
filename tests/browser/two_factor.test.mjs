// Setting up the second factor in Chromium and signing in with it: the QR code
// drawn on the page, the recovery codes, the code step after the password.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { currentStep, totp } from '../server/totp.mjs';
import { appPerFile, assertNoProblems, registerThroughForm, screenshot, sessionCookie, waitForTailwind } from './harness.mjs';

const app = appPerFile();

describe('two-factor sign-in', () => {
  test('set up from the profile, then sign in with password and code', async () => {
    const { page, context, problems } = await app.newPage();
    const { email, password } = await registerThroughForm(page);

    await page.goto('/profile');
    await page.click('#totp-setup');
    await page.waitForURL('**/profile/totp');
    await waitForTailwind(page);
    assert.equal(await page.title(), 'Zwei-Faktor-Anmeldung - Talerwerk');
    // The QR code is drawn: a square of a size an app can scan.
    const qr = await page.locator('#totp-qr').boundingBox();
    assert.ok(qr.width >= 150 && Math.abs(qr.width - qr.height) < 1, JSON.stringify(qr));
    await screenshot(page, 'totp-setup');
    const secret = (await page.locator('#totp-secret').innerText()).trim();
    assert.match(secret, /^[A-Z2-7]{32}$/);

    // Turned on with the code of the step before, so the current one is still free.
    await page.fill('#totp-code', totp(secret, currentStep() - 1));
    await page.click('button:has-text("Einschalten")');
    await page.waitForLoadState('load');
    assert.equal(await page.title(), 'Wiederherstellungscodes - Talerwerk');
    assert.equal(await page.locator('#recovery-codes li').count(), 10);
    await screenshot(page, 'totp-recovery-codes');
    await page.click('text=Weiter');
    await page.waitForURL('**/profile?success=totp_enabled');
    assert.equal((await page.locator('#flash').innerText()).trim(), 'Die Zwei-Faktor-Anmeldung ist eingeschaltet.');

    // Out, then in again: the password alone is not enough.
    await context.clearCookies();
    await page.goto('/login');
    await page.fill('#email', email);
    await page.fill('#password', password);
    await page.click('button[type="submit"]');
    await page.waitForURL('**/login/totp');
    assert.equal(await sessionCookie(context), undefined);
    await waitForTailwind(page);
    assert.equal(await page.title(), 'Zwei-Faktor-Anmeldung - Talerwerk');
    assert.ok(await page.locator('label[for="code"]').isVisible());
    await screenshot(page, 'totp-login');

    await page.fill('#code', '000000');
    await page.click('button[type="submit"]');
    await page.waitForURL('**/login/totp?error=invalid_code');
    assert.equal((await page.locator('h3').innerText()).trim(), 'Der Code ist ungültig.');

    await page.fill('#code', totp(secret));
    await Promise.all([page.waitForURL((url) => url.pathname === '/'), page.click('button[type="submit"]')]);
    assert.ok(await sessionCookie(context));
    assert.ok((await context.cookies()).every((c) => c.name !== 'login-pending'), 'the pending cookie is gone');
    assertNoProblems(problems);
  });
});
