// The documentation page and the console (listings and imports) in headless
// Chromium against the running service (started by console_browser_test). The
// rows a table shows and the rows an import stores are checked against the
// database.
//   CONSOLE_BASE_URL  the service, e.g. http://127.0.0.1:8080
//   CONSOLE_DB        its database on the test PostgreSQL server (TEST_PG_*)
//   SCREENSHOT_DIR    where the screenshots go
//   CHROMIUM          the browser (default /usr/bin/chromium)
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

import { chromium } from 'playwright-core';

const base = process.env.CONSOLE_BASE_URL;
const shots = process.env.SCREENSHOT_DIR || '.';
const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
assert.ok(base, 'CONSOLE_BASE_URL is not set');
mkdirSync(shots, { recursive: true });

// One query on the service's database; rows of tab-separated text.
function query(sql) {
  const psql = path.join(process.env.TEST_PG_BIN || '/usr/lib/postgresql/15/bin', 'psql');
  const out = execFileSync(psql, ['-X', '-q', '-A', '-t', '-F', '\t', '-v', 'ON_ERROR_STOP=1',
    '-h', process.env.TEST_PG_HOST, '-p', process.env.TEST_PG_PORT, '-U', process.env.TEST_PG_USER,
    '-d', process.env.CONSOLE_DB, '-c', sql], { env: { ...process.env, PGPASSWORD: process.env.TEST_PG_PASSWORD } });
  return out.toString().split('\n').filter((line) => line !== '').map((line) => line.split('\t'));
}
const provinceNames = (order, offset, limit, where = 'TRUE') => query(
  `SELECT province.name FROM province LEFT JOIN merchant ON province.merchant_id = merchant.id WHERE ${where}
   ORDER BY province.name ${order} OFFSET ${offset} LIMIT ${limit}`).map((row) => row[0]);
const count = (sql) => Number(query(sql)[0][0]);
// A count as DataTables writes it in a table's summary (thousands separated).
const shown = (n) => n.toLocaleString('en-US');

let browser;
let context;
const foreign = [];  // requests for anything but the service

before(async () => {
  // The test runs as root in CI, where Chromium starts only without its sandbox.
  try {
    browser = await chromium.launch({ executablePath, headless: true, args: ['--no-sandbox', '--disable-dev-shm-usage'] });
  } catch (failure) {
    throw new Error(`Chromium cannot start (${executablePath}): ${failure.message}`);
  }
  context = await browser.newContext({ viewport: { width: 1280, height: 900 } });
  await context.route('**/*', (route) => {
    const url = new URL(route.request().url());
    if (url.origin === new URL(base).origin || url.protocol === 'data:' || url.protocol === 'blob:') return route.continue();
    foreign.push(url.href);
    return route.abort();
  });
});

after(async () => {
  await browser?.close();
});

test('the documentation page renders every group of routes from the local document', async () => {
  const page = await context.newPage();
  const failures = [];
  page.on('pageerror', (error) => failures.push(error.message));
  await page.goto(`${base}/docs/index.html`);
  await page.locator('.swagger-ui .info .title').filter({ hasText: 'Freight administration service' }).waitFor();
  const tags = await page.locator('.opblock-tag').allInnerTexts();
  for (const tag of ['Provinces', 'Cities', 'Postal codes', 'Tariffs', 'Activity log', 'Authentication']) {
    assert.ok(tags.some((text) => text.startsWith(tag)), `tag ${tag} in ${tags}`);
  }
  await page.locator('.opblock-tag', { hasText: 'Provinces' }).first().click();
  await page.locator('.opblock-summary-path', { hasText: '/master-data/provinces/list' }).first().waitFor();
  await page.screenshot({ path: path.join(shots, 'docs.png') });
  assert.deepEqual(failures, []);
  assert.deepEqual(foreign, []);
  await page.close();
});

// The console's page, logged in as the demo super-administrator.
async function openConsole(mode) {
  const page = await context.newPage();
  const listings = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/master-data/provinces/list')) {
      listings.push({ body: JSON.parse(request.postData()), headers: request.headers() });
    }
  });
  await page.goto(`${base}/docs/console.html`);
  await page.fill('input[name=email]', 'admin@veyra.local');
  await page.fill('input[name=password]', 'admin12345');
  await page.check(`input[name=mode][value=${mode}]`);
  await page.click('button[type=submit]');
  await page.locator('#session:not([hidden]), #login-error:not(:empty)').first().waitFor();
  const refused = await page.locator('#login-error').textContent();
  assert.equal(refused, '', 'the demo user logs in');
  return { page, listings };
}

// The cells of one column of a table once the listing has been drawn.
async function shownColumn(page, table, column = 0) {
  await page.waitForFunction((id) => {
    const processing = document.querySelector(`#${id}_processing`);
    return !processing || getComputedStyle(processing).display === 'none';
  }, table);
  return page.locator(`#${table} tbody tr`).evaluateAll((rows, index) => rows
    .filter((row) => !row.querySelector('td.dt-empty'))
    .map((row) => row.cells[index].textContent), column);
}

// Waits until a table's summary reads `text`.
async function info(page, table, text) {
  await page.locator(`#${table}_info`).filter({ hasText: text }).waitFor({ timeout: 10000 });
}

test('the province table searches, sorts and pages through the service, logged in by cookie', async () => {
  const { page, listings } = await openConsole('cookie');
  const total = count('SELECT count(*) FROM province');
  assert.ok(total >= 31, `three full pages need more than 30 provinces, have ${total}`);

  await info(page, 'provinces', `Showing 1 to 10 of ${shown(total)} entries`);
  assert.deepEqual(await shownColumn(page, 'provinces'), provinceNames('ASC', 0, 10));
  assert.equal(listings.at(-1).headers.authorization, undefined, 'the cookie alone admits the request');
  // The merchant column names the merchant, or "Shared" for the shared rows.
  assert.deepEqual(await shownColumn(page, 'provinces', 1), query(
    `SELECT coalesce(merchant.name, 'Shared') FROM province LEFT JOIN merchant ON province.merchant_id = merchant.id
     ORDER BY province.name ASC OFFSET 0 LIMIT 10`).map((row) => row[0]));

  // Search: every searchable column is matched, as the service does.
  const container = page.locator('#provinces_wrapper');
  await container.locator('input[type=search]').fill('jawa');
  const where = "province.name ILIKE '%jawa%' OR merchant.id ILIKE '%jawa%' OR province.id ILIKE '%jawa%'";
  const matching = count(`SELECT count(*) FROM province LEFT JOIN merchant ON province.merchant_id = merchant.id WHERE ${where}`);
  await info(page, 'provinces', `Showing 1 to ${Math.min(10, matching)} of ${shown(matching)} entries (filtered from ${shown(total)} total entries)`);
  assert.deepEqual(await shownColumn(page, 'provinces'), provinceNames('ASC', 0, 10, where));
  assert.equal(listings.at(-1).body.search.value, 'jawa');
  await container.locator('input[type=search]').fill('');
  await info(page, 'provinces', `Showing 1 to 10 of ${shown(total)} entries`);

  // Sorting by name, descending: the adapter sends the alias, not the index.
  await page.locator('#provinces thead th', { hasText: 'Name' }).click();
  await page.waitForFunction(() => document.querySelector('#provinces thead th').getAttribute('aria-sort') === 'descending');
  await info(page, 'provinces', `Showing 1 to 10 of ${shown(total)} entries`);
  assert.deepEqual(await shownColumn(page, 'provinces'), provinceNames('DESC', 0, 10));
  assert.deepEqual(listings.at(-1).body.order, [{ column: 'name', dir: 'desc' }]);
  await page.locator('#provinces thead th', { hasText: 'Name' }).click();
  await page.waitForFunction(() => document.querySelector('#provinces thead th').getAttribute('aria-sort') === 'ascending');

  // Page length.
  await container.locator('select').selectOption('25');
  await info(page, 'provinces', `Showing 1 to 25 of ${shown(total)} entries`);
  assert.deepEqual(await shownColumn(page, 'provinces'), provinceNames('ASC', 0, 25));
  await container.locator('select').selectOption('10');
  await info(page, 'provinces', `Showing 1 to 10 of ${shown(total)} entries`);

  // Page 3 of 10 rows: rows 21 to 30 of the sorted set; the service gets page number 3.
  await container.locator('.dt-paging button', { hasText: /^3$/ }).click();
  await info(page, 'provinces', `Showing 21 to 30 of ${shown(total)} entries`);
  const pageThree = await shownColumn(page, 'provinces');
  assert.equal(pageThree.length, 10);
  assert.deepEqual(pageThree, provinceNames('ASC', 20, 10));
  assert.equal(listings.at(-1).body.start, 3);
  assert.equal(listings.at(-1).body.length, 10);
  await page.screenshot({ path: path.join(shots, 'console-page3.png') });

  // The draw counter DataTables sees is its own, so every reply was drawn.
  const draws = listings.map((entry) => entry.body.draw);
  assert.deepEqual(draws, [...draws].sort((a, b) => a - b));
  assert.ok(new Set(draws).size === draws.length, `every request has its own draw: ${draws}`);
  await page.close();
});

test('cities and postal codes are listed through the same adapter', async () => {
  const { page } = await openConsole('cookie');
  const cities = count('SELECT count(*) FROM city JOIN province ON city.province_id = province.id');
  await info(page, 'cities', `of ${shown(cities)} entries`);
  const cityNames = query(`SELECT city.name FROM city JOIN province ON city.province_id = province.id
                           ORDER BY city.name ASC LIMIT 10`).map((row) => row[0]);
  assert.deepEqual(await shownColumn(page, 'cities'), cityNames);

  const codes = query('SELECT postal_code FROM postal_code ORDER BY postal_code ASC LIMIT 10').map((row) => row[0]);
  assert.ok(codes.length > 0, 'the fixture holds postal codes');
  await info(page, 'postal-codes', `of ${codes.length} entries`);
  assert.deepEqual(await shownColumn(page, 'postal-codes'), codes);
  await page.screenshot({ path: path.join(shots, 'console.png'), fullPage: true });
  await page.close();
});

test('with the token the console sends it as a bearer header, and shows the service\'s error once the session ends', async () => {
  const { page, listings } = await openConsole('token');
  const total = count('SELECT count(*) FROM province');
  await info(page, 'provinces', `of ${shown(total)} entries`);
  const token = listings.at(-1).headers.authorization;
  assert.match(token, /^Bearer \S+$/);

  // End the login record behind the console's back, then list again.
  const ended = await page.evaluate(async (authorization) => (await fetch('/logout', {
    method: 'POST', headers: { Authorization: authorization }, credentials: 'omit',
  })).status, token);
  assert.equal(ended, 200);
  await page.locator('#provinces_wrapper input[type=search]').fill('bali');
  await page.locator('#provinces-error', { hasText: 'Unauthorized' }).waitFor();
  assert.deepEqual(await shownColumn(page, 'provinces'), []);
  await page.close();
});

test('a wrong password is refused with the service\'s message', async () => {
  const page = await context.newPage();
  await page.goto(`${base}/docs/console.html`);
  await page.fill('input[name=password]', 'not-the-password');
  await page.click('button[type=submit]');
  await page.locator('#login-error', { hasText: 'User Not Found' }).waitFor();
  assert.ok(await page.locator('#listings').isHidden());
  assert.ok(await page.locator('#import-panel').isHidden());
  assert.deepEqual(foreign, []);
  await page.close();
});

// The import panel. These tests come last: they add provinces, which the
// listings above count.

// A CSV of province rows, header first.
const provinceFile = (names) => Buffer.from(['name', ...names].join('\n') + '\n');
const numbered = (prefix, n) => Array.from({ length: n }, (_, i) => `${prefix} ${String(i + 1).padStart(5, '0')}`);

async function upload(page, name, buffer) {
  await page.setInputFiles('#import input[type=file]', { name, mimeType: 'text/csv', buffer });
  await page.click('#import button[type=submit]');
}

// The counts the panel shows.
async function importCounts(page) {
  const [total, imported, skipped] = await Promise.all(['total', 'imported', 'skipped']
    .map((name) => page.locator(`#import-${name}`).textContent()));
  return { total: Number(total), imported: Number(imported), skipped: Number(skipped) };
}

// The problem rows listed: row number, outcome, message.
const problemRows = (page) => page.locator('#import-problems tbody tr').evaluateAll((rows) => rows
  .map((row) => [...row.cells].map((cell) => cell.textContent)));

// Follows the panel's bar until its job reads one of `statuses`, gathering
// every value the bar showed on the way.
async function watchJob(page, statuses, { timeout = 240000, onValue = async () => {} } = {}) {
  const values = [];
  const deadline = Date.now() + timeout;
  for (;;) {
    const [value, status] = await page.evaluate(() => [document.getElementById('import-progress').value,
      document.getElementById('import-status').textContent]);
    if (values.at(-1) !== value) values.push(value);
    await onValue(value, status);
    if (statuses.includes(status)) return { values, status };
    assert.ok(Date.now() < deadline, `the job still reads "${status}" at ${value}%`);
    await page.waitForTimeout(100);
  }
}

test('the import panel downloads templates and imports a small file, listing the rows it did not insert', async () => {
  const { page } = await openConsole('cookie');
  const panel = page.locator('#import-panel');
  await panel.waitFor();
  assert.deepEqual(await page.locator('#import select[name=resource] option').allInnerTexts(),
    ['Provinces', 'Cities', 'Districts', 'Subdistricts', 'Postal codes']);

  // Templates, as the service names and writes them.
  const templates = {
    provinces: 'name\nDKI Jakarta\nJawa Barat\nJawa Tengah\nJawa Timur\n',
    cities: 'name,province_name,port\nJakarta Pusat,DKI Jakarta,\nBandung,Jawa Barat,\nSurabaya,Jawa Timur,\nSemarang,Jawa Tengah,\n',
  };
  for (const [resource, text] of Object.entries(templates)) {
    await page.selectOption('#import select[name=resource]', resource);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#import-template')]);
    assert.match(download.suggestedFilename(), /^\d{8}_template\.csv$/);
    assert.equal(readFileSync(await download.path(), 'utf8'), text, `the ${resource} template`);
  }
  assert.equal(await page.locator('#import-error').textContent(), '');

  // Files the service refuses: its message is shown, nothing is drawn.
  await page.selectOption('#import select[name=resource]', 'provinces');
  await upload(page, 'provinces.txt', provinceFile(['Konsol Satu']));
  await page.locator('#import-error', { hasText: 'file must be .csv format' }).waitFor();
  await upload(page, 'provinces.csv', Buffer.from('nama\nKonsol Satu\n'));
  await page.locator('#import-error', { hasText: 'invalid CSV headers. Expected: name. Got: nama' }).waitFor();
  assert.ok(await page.locator('#import-outcome').isHidden());

  // Three new provinces, one name too short, one already there.
  await upload(page, 'provinces.csv', provinceFile(['Konsol Satu', 'Konsol Dua', 'X', 'Bali', 'Konsol Tiga']));
  await page.locator('#import-message', { hasText: 'provinces.csv: import finished.' }).waitFor();
  assert.equal(await page.locator('#import-error').textContent(), '');
  assert.deepEqual(await importCounts(page), { total: 5, imported: 3, skipped: 2 });
  assert.deepEqual(await problemRows(page), [
    ['4', 'error', 'Row 4: name must be at least 2 characters'],
    ['5', 'skipped', "Row 5: 'Bali' already exists, skipped"],
  ]);
  assert.ok(await page.locator('#import-job').isHidden(), 'no job, no bar');
  assert.ok(await page.locator('#import-status-item').isHidden());

  // The rows stored: the three new ones, shared (the super-administrator's) and written by the user.
  assert.deepEqual(query(`SELECT name, merchant_id IS NULL, created_by FROM province
                          WHERE name LIKE 'Konsol %' ORDER BY name`),
  [['Konsol Dua', 't', '01J0SEED030000000000000001'], ['Konsol Satu', 't', '01J0SEED030000000000000001'],
    ['Konsol Tiga', 't', '01J0SEED030000000000000001']]);
  assert.equal(count("SELECT count(*) FROM province WHERE name = 'X'"), 0);
  assert.equal(count("SELECT count(*) FROM province WHERE name = 'Bali'"), 1);

  // A file of a header only: no rows, the service's note.
  await upload(page, 'provinces.csv', provinceFile([]));
  await page.locator('#import-notes li', { hasText: 'CSV file is empty or has only headers' }).waitFor();
  assert.deepEqual(await importCounts(page), { total: 0, imported: 0, skipped: 0 });
  assert.deepEqual(await problemRows(page), []);

  await upload(page, 'provinces.csv', provinceFile(['Konsol Empat', 'Y', 'Konsol Satu']));
  await page.locator('#import-problems tbody tr', { hasText: "'Konsol Satu' already exists" }).waitFor();
  await page.locator('#import-panel').screenshot({ path: path.join(shots, 'console-import.png') });

  // Logging out closes the panel and forgets the outcome.
  await page.click('#logout');
  await page.locator('#login').waitFor();
  assert.ok(await panel.isHidden());
  assert.ok(await page.locator('#import-outcome').isHidden());
  assert.deepEqual(foreign, []);
  await page.close();
});

test('a background job\'s bar follows the status route, about once a second, to the end (token)', async () => {
  const { page } = await openConsole('token');
  const polls = [];
  page.on('request', (request) => {
    if (request.url().includes('/import/status/')) polls.push({ at: Date.now(), url: request.url(), headers: request.headers() });
  });
  // 20000 new provinces, then one refused and one already there: a background job.
  await upload(page, 'many-provinces.csv', provinceFile([...numbered('Impor', 20000), 'Y', 'Bali']));
  await page.locator('#import-message', { hasText: /many-provinces\.csv: background job [0-9a-f-]{36} started\./ }).waitFor();
  const jobId = (await page.locator('#import-message').textContent()).match(/[0-9a-f-]{36}/)[0];
  assert.ok(await page.locator('#import-stop').isVisible(), 'a running job can be stopped');

  const { values } = await watchJob(page, ['completed', 'stopped']);
  assert.equal(await page.locator('#import-status').textContent(), 'completed');
  assert.ok(values.some((value) => value > 0 && value < 100), `the bar moved: ${values}`);
  assert.deepEqual(values, [...values].sort((a, b) => a - b), 'the bar never goes back');
  assert.equal(values.at(-1), 100);
  assert.equal(await page.locator('#import-percent').textContent(), '100%');
  assert.ok(await page.locator('#import-stop').isHidden(), 'a finished job has no stop button');
  await page.locator('#import-message', { hasText: `Job ${jobId} completed.` }).waitFor();

  assert.deepEqual(await importCounts(page), { total: 20002, imported: 20000, skipped: 2 });
  assert.deepEqual(await problemRows(page), [
    ['20002', 'error', 'Row 20002: name must be at least 2 characters'],
    ['20003', 'skipped', "Row 20003: 'Bali' already exists, skipped"],
  ]);
  assert.ok(await page.locator('#import-no-problems').isHidden());
  assert.equal(count("SELECT count(*) FROM province WHERE name LIKE 'Impor %'"), 20000);

  // Polled with the bearer token, one job, no faster than once a second, and not after the end.
  assert.ok(polls.length >= 2, `${polls.length} polls`);
  assert.ok(polls.every((poll) => poll.url.endsWith(`/master-data/provinces/import/status/${jobId}`)));
  assert.ok(polls.every((poll) => /^Bearer \S+$/.test(poll.headers.authorization)));
  const gaps = polls.slice(1).map((poll, i) => poll.at - polls[i].at);
  assert.ok(gaps.every((gap) => gap >= 900), `gaps between polls: ${gaps}`);
  const polled = polls.length;
  await page.waitForTimeout(1500);
  assert.equal(polls.length, polled, 'no poll after the job ended');

  await page.locator('#import-panel').screenshot({ path: path.join(shots, 'console-import-job.png') });
  await page.close();
});

test('the stop button stops a running job, which keeps the rows written so far', async () => {
  const { page } = await openConsole('cookie');
  const stops = [];
  page.on('request', (request) => {
    if (request.url().endsWith('/import/stop')) stops.push({ body: JSON.parse(request.postData()), headers: request.headers() });
  });
  const total = 40000;
  await upload(page, 'more-provinces.csv', provinceFile(numbered('Henti', total)));
  await page.locator('#import-message', { hasText: /background job [0-9a-f-]{36} started/ }).waitFor();
  const jobId = (await page.locator('#import-message').textContent()).match(/[0-9a-f-]{36}/)[0];

  // Stopped once the bar has moved.
  let clicked = false;
  const { values } = await watchJob(page, ['stopped', 'completed'], {
    onValue: async (value, status) => {
      if (clicked || status !== 'processing' || value <= 0) return;
      clicked = true;
      await page.click('#import-stop');
    },
  });
  assert.ok(clicked, `the bar moved before the end: ${values}`);
  assert.equal(await page.locator('#import-status').textContent(), 'stopped');
  assert.equal(await page.locator('#import-error').textContent(), '', 'the stop was accepted');
  assert.deepEqual(stops.map((stop) => stop.body), [{ job_id: jobId }]);
  assert.ok(await page.locator('#import-stop').isHidden());
  await page.locator('#import-message', { hasText: `Job ${jobId} stopped.` }).waitFor();
  assert.ok(await page.locator('#import-no-problems').isHidden(), 'a stopped job did not import every row');

  // The bar stays where the job stopped; the rows counted are stored, the rest never came.
  const shownCounts = await importCounts(page);
  assert.equal(shownCounts.total, total);
  assert.ok(shownCounts.imported > 0 && shownCounts.imported < total, `imported ${shownCounts.imported}`);
  const progress = await page.locator('#import-progress').evaluate((bar) => bar.value);
  assert.ok(progress > 0 && progress < 100, `the bar at ${progress}`);
  const stored = count("SELECT count(*) FROM province WHERE name LIKE 'Henti %'");
  assert.ok(stored >= shownCounts.imported && stored < total, `${stored} rows stored, ${shownCounts.imported} counted`);

  await page.locator('#import-panel').screenshot({ path: path.join(shots, 'console-import-stopped.png') });
  await page.close();
});
