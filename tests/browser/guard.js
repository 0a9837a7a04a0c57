// A page of another local origin against the gateway, in the real headless Chromium, after
// the user has logged in on the token: an image, a frame, a no-cors fetch, a CORS
// preflight and a top-level form POST all aim at the gateway; then the user clicks the
// page's link to http://localhost:28016/ and must land on the gate's page.
//
//   node guard.js OTHER_PAGE
//
// Prints one line per request that the browser made to the gateway ("seen <path> <status
// or failure>"); run.sh-style callers compare the gate's access log with it. Exit 0 when
// the page ran its attempts and the link opened the gate page.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const [otherpage] = process.argv.slice(2);
const ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-dev-shm-usage',
];

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'chromium-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: ARGS,
    timeout: 30000,
  });
  try {
    const page = context.pages()[0] || (await context.newPage());
    page.setDefaultTimeout(20000);
    const tell = (what) => console.log(what);
    page.on('response', (r) => { if (r.url().includes(':28016/attack-')) tell(`seen ${new URL(r.url()).pathname} ${r.status()}`); });
    page.on('requestfailed', (r) => { if (r.url().includes(':28016/attack-')) tell(`seen ${new URL(r.url()).pathname} failed ${r.failure().errorText}`); });

    await page.goto(otherpage);
    const outcomes = await page.evaluate(() => window.attacks);
    tell(`page outcomes: ${outcomes.join(', ')}`);
    // The form last: submitting it navigates the page away.
    await Promise.all([page.waitForNavigation(), page.evaluate(() => document.getElementById('form').submit())]);
    tell(`form landed on ${page.url()}`);

    await page.goto(otherpage);
    await page.evaluate(() => window.attacks);
    await Promise.all([page.waitForNavigation(), page.click('#link')]);
    assert.equal(page.url(), 'http://localhost:28016/');
    assert.equal(await page.title(), 'Demo gate', 'the link opens the gate page');
    assert.equal(await page.textContent('#host'), 'gate.lumeko.test');
    tell('ok - a link from the other site opens the gate page');
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.log(`not ok - ${e.message}`);
  process.exit(1);
});
