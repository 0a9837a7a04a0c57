// The whole system as a person meets it in a browser: headless Chromium on the gateway's
// local address, with the software token, the demo gate and the auxiliary server behind it.
// Every check reads what the browser rendered (title, text, its cookie jar), so a page that
// arrives intact but is shown wrongly (encoding, rewritten links) fails here.
//
//   node system.js START_PAGE PIN [SCREENSHOT_DIR]
//
// BROWSER_PHASE=installed runs the steps that follow an installation instead.
//
// Exit 0 when every step passed; otherwise the failing step, what the page showed, and a
// screenshot beside the test's log ($BED/browser-failure.png when $BED is set).
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');

const LOCAL = 'http://localhost:28016';
const TOKEN = 'http://127.0.0.1:28016';
const [startpage, pin, shots] = process.argv.slice(2);
if (!startpage || !pin) {
  console.error('usage: node system.js START_PAGE PIN [SCREENSHOT_DIR]');
  process.exit(2);
}

// The texts the user reads, exactly as the token's pages and the gateway's own error page
// say them.
const TEXT = {
  errortitle: 'Lumeko.local - Ошибка TLS',
  errorheading: 'Ошибка TLS соединения.',
  notloggedin: '0240. Не осуществлена аутентификация пользователя.',
  logintitle: 'Электронный ключ KARVEX',
  loginheading: 'Вход в электронный ключ',
  systemstitle: 'Бизнес-системы',
  chosentitle: 'Бизнес-система выбрана',
  demosystem: 'Демонстрационная бизнес-система (gate.lumeko.test)',
  secondsystem: 'Вспомогательный сервер как шлюз (aux.lumeko.test)',
  gotosystem: 'Перейти к бизнес-системе',
  login: 'Войти',
  choose: 'Выбрать',
};

// Flags a root user needs for Chromium in a bare namespace: no sandbox (root), no GPU, no
// background traffic that would wait on a network the bed does not have.
const ARGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-dev-shm-usage',
];

async function shot(page, name) {
  if (shots) await page.screenshot({ path: path.join(shots, name) });
}

async function bodytext(page) {
  return (await page.textContent('body')) || '';
}

async function expectpage(page, title, text) {
  assert.equal(await page.title(), title, 'title');
  if (text) assert.ok((await bodytext(page)).includes(text), `body should contain "${text}"`);
}

// The login form is the one whose button says "Войти"; the page may carry other forms
// (unlocking an account, say) with fields of the same names.
function loginform(page) {
  return page.locator('form', { has: page.locator(`button:has-text("${TEXT.login}")`) });
}

async function submitlogin(page, account, code) {
  const form = loginform(page);
  await form.locator('select[name=user]').selectOption(account);
  await form.locator('input[name=pin]').fill(code);
  await Promise.all([page.waitForNavigation(), form.locator(`button:has-text("${TEXT.login}")`).click()]);
}

const steps = [];
const phase = process.env.BROWSER_PHASE || 'main';
function step(name, run, when = 'main') { if (when === phase) steps.push({ name, run }); }

step('a gate page before logging in shows error page 0240', async (page) => {
  const reply = await page.goto(`${LOCAL}/`);
  assert.equal(reply.status(), 200);
  assert.equal(reply.headers()['server'], 'DOZ_Erizu/1.0', 'the gateway answers itself');
  await expectpage(page, TEXT.errortitle, TEXT.errorheading);
  assert.ok((await bodytext(page)).includes(TEXT.notloggedin), 'code and message of the page');
  // The logo the page names comes from the token through the gateway.
  const logo = await page.$eval('img', (img) => img.naturalWidth);
  assert.ok(logo > 0, 'the page logo is drawn');
  await shot(page, 'error-0240.png');
});

step('the start page offers the login form', async (page) => {
  await page.goto(startpage);
  // The shortcut names localhost; the token's pages have an origin of their own.
  assert.equal(new URL(page.url()).origin, TOKEN, 'the token\'s pages are served on their own origin');
  await expectpage(page, TEXT.logintitle, TEXT.loginheading);
  const form = loginform(page);
  assert.equal(await form.count(), 1, 'one login form');
  assert.equal(await form.locator('select[name=user] option').count(), 5, 'five accounts');
  assert.equal(await form.locator('input[name=pin]').getAttribute('type'), 'password');
  await shot(page, 'login.png');
});

step('a wrong PIN keeps the user on the login form', async (page) => {
  await page.goto(startpage);
  await submitlogin(page, '1', pin === '000000' ? '111111' : '000000');
  await expectpage(page, TEXT.logintitle, TEXT.loginheading);
  assert.equal(await page.locator('p.err').count(), 1, 'an error line above the form');
});

step('logging in lists the business systems; choosing one confirms it', async (page) => {
  await page.goto(startpage);
  await submitlogin(page, '1', pin);
  await expectpage(page, TEXT.systemstitle, TEXT.demosystem);
  await shot(page, 'systems.png');
  await Promise.all([page.waitForNavigation(), page.click(`button:has-text("${TEXT.choose}")`)]);
  await expectpage(page, TEXT.chosentitle, TEXT.demosystem);
  await Promise.all([page.waitForNavigation(), page.click(`a:has-text("${TEXT.gotosystem}")`)]);
  assert.equal(page.url(), `${LOCAL}/`);
  await expectpage(page, 'Demo gate', 'This page came from the demo gate over TLS run on the token.');
  // The gate saw its own name, not the local address the browser used.
  assert.equal(await page.textContent('#host'), 'gate.lumeko.test');
  await shot(page, 'gate.png');
});

step('a redirect of the gate lands on the local address', async (page) => {
  await page.goto(`${LOCAL}/`);
  await Promise.all([page.waitForNavigation(), page.click('a:has-text("relative redirect")')]);
  assert.equal(page.url(), `${LOCAL}/landing`);
  assert.equal((await bodytext(page)).trim(), 'landed on gate.lumeko.test');
});

step('a cookie of the gate is kept for the local address and sent back', async (page) => {
  await page.context().clearCookies();
  await page.goto(`${LOCAL}/`);
  assert.equal(await page.textContent('#cookie'), 'none');
  await page.goto(`${LOCAL}/cookie`);
  const jar = await page.context().cookies(LOCAL);
  const demo = jar.find((c) => c.name === 'demo');
  assert.ok(demo, 'the browser keeps the cookie');
  assert.equal(demo.domain, 'localhost');
  assert.equal(demo.path, '/');
  await page.goto(`${LOCAL}/`);
  assert.equal(await page.textContent('#cookie'), 'demo=1', 'the gate receives the cookie');
});

step('the auxiliary application under /auxch, its cookie kept under /auxch/', async (page) => {
  await page.context().clearCookies();
  await page.goto(`${LOCAL}/`);
  await Promise.all([page.waitForNavigation(), page.click('a:has-text("auxiliary server")')]);
  assert.equal(page.url(), `${LOCAL}/auxch/`);
  await expectpage(page, 'Demo auxiliary server');
  assert.equal(await page.textContent('#host'), 'aux.lumeko.test');
  await Promise.all([page.waitForNavigation(), page.click('a:has-text("set a cookie")')]);
  const demo = (await page.context().cookies(`${LOCAL}/auxch/`)).find((c) => c.name === 'demo');
  assert.ok(demo, 'the browser keeps the auxiliary cookie');
  assert.equal(demo.path, '/auxch/');
  await page.goto(`${LOCAL}/auxch/`);
  assert.equal(await page.textContent('#cookie'), 'demo=1', 'the auxiliary server receives it');
  // The gate's pages are outside that path: the cookie stays away from them.
  await page.goto(`${LOCAL}/`);
  assert.equal(await page.textContent('#cookie'), 'none');
  await shot(page, 'aux.png');
});

// After certinstaller has put a second business system on the token (run.sh does that
// between the two phases): the user finds it on the token's page, chooses it, and the
// gateway's address now leads to that system's gate.
async function login(page) {
  await page.goto(startpage);
  await submitlogin(page, '1', pin);
}

step('an installed business system is offered and, once chosen, served at the local address', async (page) => {
  await login(page);
  await expectpage(page, TEXT.systemstitle, TEXT.demosystem);
  const second = page.locator('form', { hasText: TEXT.secondsystem });
  assert.equal(await second.count(), 1, 'the installed system is listed');
  await Promise.all([page.waitForNavigation(), second.locator('button').click()]);
  await expectpage(page, TEXT.chosentitle, TEXT.secondsystem);
  await Promise.all([page.waitForNavigation(), page.click(`a:has-text("${TEXT.gotosystem}")`)]);
  await expectpage(page, 'Demo auxiliary server');
  assert.equal(await page.textContent('#host'), 'aux.lumeko.test');
  // And back: choosing the first system again brings its gate back.
  await login(page);
  const first = page.locator('form', { hasText: TEXT.demosystem });
  await Promise.all([page.waitForNavigation(), first.locator('button').click()]);
  await page.goto(`${LOCAL}/`);
  await expectpage(page, 'Demo gate');
}, 'installed');

async function main() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'chromium-profile-'));
  let browser;
  let failed = 0;
  let passed = 0;
  try {
    // A fresh profile each run: no cookies, cache or settings from anything before.
    const context = await chromium.launchPersistentContext(profile, {
      executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
      headless: true,
      args: ARGS,
      viewport: { width: 900, height: 560 },
      timeout: 30000,
    });
    browser = context;
    const page = context.pages()[0] || (await context.newPage());
    page.setDefaultTimeout(20000);
    page.setDefaultNavigationTimeout(30000);
    for (const s of steps) {
      try {
        await s.run(page);
        passed++;
        console.log(`ok - ${s.name}`);
      } catch (e) {
        failed++;
        console.log(`not ok - ${s.name}`);
        console.log(`  ${e.message.split('\n').join('\n  ')}`);
        console.log(`  at ${page.url()}: ${(await bodytext(page).catch(() => '')).slice(0, 400)}`);
        if (process.env.BED) await page.screenshot({ path: path.join(process.env.BED, 'browser-failure.png') }).catch(() => {});
        break; // later steps build on earlier ones
      }
    }
  } finally {
    if (browser) await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
  console.log(`${passed} passed, ${failed} failed, ${steps.length - passed - failed} not run`);
  process.exit(failed ? 1 : 0);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
