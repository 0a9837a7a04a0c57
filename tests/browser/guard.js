// Attacks on the gateway in the real headless Chromium, after the user has logged in on the
// token.
//
//   node guard.js other OTHER_PAGE
//     A page of another origin (another site, or another port of localhost) aims an image,
//     a frame, a no-cors fetch, a CORS preflight, a WebSocket and a top-level form POST at
//     the gateway; then the user clicks the page's link to http://localhost:28016/ and must
//     land on the gate's page. Prints one line per request the browser made to the gateway
//     ("seen <path> <status or failure>"); guard.sh compares the gate's access log with it.
//
//   node guard.js user START_PAGE PIN
//     The user's own way through the token's pages (start page, login, choosing the
//     business system, its link to the gate), then a page of the gate whose script calls
//     the token's web API with the login identifier. Prints where the token's pages were
//     served ("token page origin: ...") and what the script got ("sysinfo same-origin: ...",
//     "install ...: ..."); guard.sh judges them and the token's state.
//
// Exit 0 when the steps ran and the user's links led where they should.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const LOCAL = 'http://localhost:28016';
const [what, ...args] = process.argv.slice(2);
const ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-dev-shm-usage',
];
const tell = (line) => console.log(line);

async function othersite(page, otherpage) {
  page.on('response', (r) => { if (r.url().includes(':28016/attack-')) tell(`seen ${new URL(r.url()).pathname} ${r.status()}`); });
  page.on('requestfailed', (r) => { if (r.url().includes(':28016/attack-')) tell(`seen ${new URL(r.url()).pathname} failed ${r.failure().errorText}`); });
  page.on('websocket', (ws) => { if (ws.url().includes(':28016/attack-')) tell(`seen ${new URL(ws.url()).pathname} websocket`); });

  await page.goto(otherpage);
  const outcomes = await page.evaluate(() => window.attacks);
  tell(`page outcomes: ${outcomes.join(', ')}`);
  // The form last: submitting it navigates the page away.
  await Promise.all([page.waitForNavigation(), page.evaluate(() => document.getElementById('form').submit())]);
  tell(`form landed on ${page.url()}`);

  await page.goto(otherpage);
  await page.evaluate(() => window.attacks);
  await Promise.all([page.waitForNavigation(), page.click('#link')]);
  assert.equal(page.url(), `${LOCAL}/`);
  assert.equal(await page.title(), 'Demo gate', 'the link opens the gate page');
  assert.equal(await page.textContent('#host'), 'gate.lumeko.test');
  tell('ok - a link from the other page opens the gate page');
}

async function user(page, startpage, pin) {
  await page.goto(startpage);
  tell(`token page origin: ${new URL(page.url()).origin}`);
  const login = page.locator('form', { has: page.locator('button:has-text("Войти")') });
  await login.locator('select[name=user]').selectOption('1');
  await login.locator('input[name=pin]').fill(pin);
  await Promise.all([page.waitForNavigation(), login.locator('button:has-text("Войти")').click()]);
  const action = await page.getAttribute('form', 'action');
  const sid2 = (/^\/lumekolocal\/([^/]+)\/$/.exec(action) || [])[1];
  assert.ok(sid2, `the business-system page names the session (form action ${action})`);
  await Promise.all([page.waitForNavigation(), page.click('button:has-text("Выбрать")')]);
  await Promise.all([page.waitForNavigation(), page.click('a:has-text("Перейти к бизнес-системе")')]);
  assert.equal(page.url(), `${LOCAL}/`, 'the link to the business system lands on the gate');
  assert.equal(await page.title(), 'Demo gate');
  tell('ok - the token page links the business system');

  // The gate's hostile page, handed the identifier the old Referer gave away.
  await page.goto(`${LOCAL}/tokenapi.html#${sid2}`);
  for (const line of await page.evaluate(() => window.attacks)) tell(line);
}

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
    if (what === 'other' && args.length === 1) await othersite(page, args[0]);
    else if (what === 'user' && args.length === 2) await user(page, args[0], args[1]);
    else throw new Error('usage: node guard.js other OTHER_PAGE | user START_PAGE PIN');
  } finally {
    await context.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.log(`not ok - ${e.message}`);
  process.exit(1);
});
