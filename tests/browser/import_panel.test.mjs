// The import panel's calls to the service and what it lists of their replies,
// without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { attachmentName, importClient, isRunning, problemsOf, progressOf } from '../../docs/import_panel.mjs';

const api = (path) => `http://service/${path}`;
const json = (body, status = 200) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });

// A client over canned replies (a Response, an Error to throw, or a function
// of the request giving either), recording what it sent.
function clientOver(replies, headers = () => ({ Authorization: 'Bearer abc' })) {
  const sent = [];
  const fetchImpl = async (url, init) => {
    sent.push({ url, init });
    let reply = replies.shift();
    if (typeof reply === 'function') reply = reply(url, init);
    if (reply instanceof Error) throw reply;
    return reply;
  };
  return { client: importClient(api, { headers, fetchImpl }), sent };
}

test('the rows listed are those not inserted, and only the error texts that name no listed row', () => {
  const logs = [
    { row: 3, status: 'skipped', data: 'Bali', message: "Row 3: 'Bali' already exists, skipped" },
    { row: 4, status: 'error', data: 'X', message: 'Row 4: name must be at least 2 characters' },
    { row: 2, status: 'inserted', data: 'Papua Raya', message: "Row 2: 'Papua Raya' inserted successfully" },
  ];
  const { rows, notes } = problemsOf(logs, ['Row 4: name must be at least 2 characters']);
  assert.deepEqual(rows.map((entry) => entry.row), [3, 4]);
  assert.deepEqual(notes, []);

  // A file without data rows: no log at all, one text.
  assert.deepEqual(problemsOf(null, ['CSV file is empty or has only headers']),
    { rows: [], notes: ['CSV file is empty or has only headers'] });
  assert.deepEqual(problemsOf(null, null), { rows: [], notes: [] });
});

test('a job is followed while pending or processing; its bar stays within 0 and 100', () => {
  assert.deepEqual(['pending', 'processing', 'completed', 'stopped'].map((status) => isRunning({ status })),
    [true, true, false, false]);
  assert.deepEqual([0, 42, 100, 130, -1, undefined].map((progress) => progressOf({ progress })), [0, 42, 100, 100, 0, 0]);
});

test('a download is named as the service names it', () => {
  assert.equal(attachmentName('attachment; filename=20250131_template.csv', 'x.csv'), '20250131_template.csv');
  assert.equal(attachmentName('attachment; filename="20250131_template.csv"', 'x.csv'), '20250131_template.csv');
  assert.equal(attachmentName(null, 'provinces_template.csv'), 'provinces_template.csv');
  assert.equal(attachmentName('attachment', 'provinces_template.csv'), 'provinces_template.csv');
});

test('the template is fetched with the session\'s headers and comes back with its file name', async () => {
  const { client, sent } = clientOver([new Response('name\nDKI Jakarta\n', {
    status: 200, headers: { 'Content-Type': 'text/csv', 'Content-Disposition': 'attachment; filename=20250131_template.csv' },
  })]);
  const template = await client.template('cities');
  assert.equal(sent[0].url, 'http://service/master-data/cities/template');
  assert.equal(sent[0].init.headers.Authorization, 'Bearer abc');
  assert.equal(sent[0].init.credentials, 'same-origin');
  assert.equal(template.ok, true);
  assert.equal(template.name, '20250131_template.csv');
  assert.equal(await template.blob.text(), 'name\nDKI Jakarta\n');
});

test('a file is uploaded in the form part "file" under its own name', async () => {
  const result = { total_rows: 2, imported: 2, skipped: 0, logs: [], errors: null, is_async: false };
  const { client, sent } = clientOver([json({ success: true, data: result })]);
  const reply = await client.upload('postal-codes', new Blob(['postal_code\n10110\n']), 'codes.csv');
  assert.deepEqual(reply, { ok: true, data: result });
  assert.equal(sent[0].url, 'http://service/master-data/postal-codes/import');
  assert.equal(sent[0].init.method, 'POST');
  assert.equal(sent[0].init.headers.Authorization, 'Bearer abc');
  // The browser writes the multipart type and its boundary itself.
  assert.equal(sent[0].init.headers['Content-Type'], undefined);
  const form = sent[0].init.body;
  assert.ok(form instanceof FormData);
  const file = form.get('file');
  assert.equal(file.name, 'codes.csv');
  assert.equal(await file.text(), 'postal_code\n10110\n');
});

test('a failure is the service\'s message, whatever the call', async () => {
  const calls = {
    upload: (c) => c.upload('provinces', new Blob(['name\n']), 'p.csv'),
    template: (c) => c.template('provinces'),
    status: (c) => c.status('provinces', 'j1'),
    stop: (c) => c.stop('provinces', 'j1'),
  };
  const failures = [
    [() => json({ success: false, message: 'file must be .csv format' }, 400), 'file must be .csv format'],
    [() => json({ success: false, message: 'Unauthorized' }, 401), 'Unauthorized'],
    [() => json({ success: false, message: 'Job not found' }, 404), 'Job not found'],
    [() => json({ success: false, message: 'request body too large' }, 413), 'request body too large'],
    [() => new Response('', { status: 503, statusText: 'Service Unavailable' }), 'HTTP 503 Service Unavailable'],
    [() => new TypeError('Failed to fetch'), 'The service cannot be reached: Failed to fetch'],
  ];
  for (const [name, call] of Object.entries(calls)) {
    for (const [reply, message] of failures) {
      const { client } = clientOver([reply()]);
      assert.deepEqual(await call(client), { ok: false, message, ...(reply() instanceof Response ? { status: reply().status } : {}) },
        `${name}: ${message}`);
    }
  }
  // An envelope that says it failed, with status 200 (the template is no envelope).
  for (const name of ['upload', 'status', 'stop']) {
    const { client } = clientOver([json({ success: false, message: 'odd' })]);
    assert.deepEqual(await calls[name](client), { ok: false, message: 'odd' }, name);
  }
});

test('a stop sends the job id as JSON', async () => {
  const { client, sent } = clientOver([json({ success: true, data: { message: 'Job stopped' } })]);
  const reply = await client.stop('cities', 'ea01567e-5d3e-442e-9473-0c80170bfe7d');
  assert.deepEqual(reply, { ok: true, data: { message: 'Job stopped' } });
  assert.equal(sent[0].url, 'http://service/master-data/cities/import/stop');
  assert.equal(sent[0].init.method, 'POST');
  assert.equal(sent[0].init.headers['Content-Type'], 'application/json');
  assert.equal(sent[0].init.headers.Authorization, 'Bearer abc');
  assert.deepEqual(JSON.parse(sent[0].init.body), { job_id: 'ea01567e-5d3e-442e-9473-0c80170bfe7d' });
});

const status = (job, logs = null) => json({ success: true, data: { job: { id: 'j1', total: 10002, ...job }, logs } });

test('a job is polled until it ends, every update drawn', async () => {
  const skipped = [{ row: 7, status: 'skipped', data: 'Bali', message: "Row 7: 'Bali' already exists, skipped" }];
  const { client, sent } = clientOver([
    status({ status: 'pending', progress: 0 }),
    status({ status: 'processing', progress: 40 }, skipped),
    status({ status: 'processing', progress: 80 }, skipped),
    status({ status: 'completed', progress: 100 }, skipped),
    () => { throw new Error('polled after the end'); },
  ]);
  const seen = [];
  const last = await client.follow('provinces', 'j1', { interval: 1, onUpdate: ({ job, logs }) => seen.push([job.status, job.progress, logs && logs.length]) });
  assert.equal(last.ok, true);
  assert.equal(last.data.job.status, 'completed');
  assert.deepEqual(seen, [['pending', 0, null], ['processing', 40, 1], ['processing', 80, 1], ['completed', 100, 1]]);
  assert.deepEqual(new Set(sent.map((request) => request.url)), new Set(['http://service/master-data/provinces/import/status/j1']));
  assert.ok(sent.every((request) => request.init.headers.Authorization === 'Bearer abc'));
});

test('polling ends at a stopped job, at the first failure, and when aborted', async () => {
  let { client } = clientOver([status({ status: 'processing', progress: 10 }), status({ status: 'stopped', progress: 10 })]);
  assert.equal((await client.follow('provinces', 'j1', { interval: 1 })).data.job.status, 'stopped');

  ({ client } = clientOver([status({ status: 'processing', progress: 10 }), json({ success: false, message: 'Job not found' }, 404)]));
  const seen = [];
  const failed = await client.follow('provinces', 'j1', { interval: 1, onUpdate: (data) => seen.push(data.job.status) });
  assert.deepEqual([failed.ok, failed.message, seen], [false, 'Job not found', ['processing']]);

  // Aborted during the wait between two polls: no further request.
  const control = new AbortController();
  let sent;
  ({ client, sent } = clientOver([status({ status: 'processing', progress: 10 })]));
  const following = client.follow('provinces', 'j1', { interval: 60000, signal: control.signal, onUpdate: () => control.abort() });
  const aborted = await following;
  assert.equal(aborted.ok, false);
  assert.equal(aborted.aborted, true);
  assert.equal(sent.length, 1);
});
