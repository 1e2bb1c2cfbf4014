// The mapping between DataTables' server-side requests and the service's
// listing protocol, without a browser.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { listingAjax, toDataTablesReply, toListingRequest } from '../../docs/listing_adapter.mjs';

const columns = [
  { data: 'name', searchable: true, orderable: true, search: { value: '', regex: false } },
  { data: 'merchant_id', searchable: true, orderable: false, search: { value: '', regex: false } },
  { data: 'id', searchable: false, orderable: true, search: { value: '', regex: false } },
];
const request = (fields) => ({ draw: 4, start: 0, length: 10, search: { value: '', regex: false }, order: [], columns, ...fields });

test('the row offset becomes a page number counted from 1', () => {
  for (const [start, length, page] of [[0, 10, 1], [10, 10, 2], [20, 10, 3], [50, 25, 3], [0, -1, 1], [0, 0, 1]]) {
    const mapped = toListingRequest(request({ start, length }));
    assert.equal(mapped.start, page, `start ${start}, length ${length}`);
    assert.equal(mapped.length, length);
  }
});

test('sort entries name the column alias, most significant first', () => {
  const mapped = toListingRequest(request({ order: [{ column: 2, dir: 'desc', name: '' }, { column: 0, dir: 'asc' }] }));
  assert.deepEqual(mapped.order, [{ column: 'id', dir: 'desc' }, { column: 'name', dir: 'asc' }]);
});

test('columns, search text and draw pass through; draw is never 0', () => {
  const mapped = toListingRequest(request({ search: { value: 'Jawa', regex: false } }));
  assert.deepEqual(mapped.search, { value: 'Jawa' });
  assert.deepEqual(mapped.columns.map((c) => [c.data, c.searchable, c.orderable]),
    [['name', true, true], ['merchant_id', true, false], ['id', false, true]]);
  assert.equal(mapped.draw, 4);
  assert.equal(toListingRequest(request({ draw: 0 })).draw, 1);
});

test('the reply carries DataTables\' own draw, not the service\'s 1', () => {
  const reply = toDataTablesReply(7, { draw: 1, recordsTotal: 38, recordsFiltered: 2, data: [{ name: 'Jawa Barat' }] });
  assert.deepEqual(reply, { draw: 7, recordsTotal: 38, recordsFiltered: 2, data: [{ name: 'Jawa Barat' }] });
});

// Runs the ajax function once against a canned reply.
async function listOnce(reply, options = {}) {
  const sent = [];
  const errors = [];
  const fetchImpl = async (url, init) => {
    sent.push({ url, init });
    if (reply instanceof Error) throw reply;
    return reply;
  };
  const ajax = listingAjax('http://service/master-data/provinces/list', {
    fetchImpl, onError: (text) => errors.push(text), ...options,
  });
  const shown = await new Promise((resolve) => ajax(request({ draw: 3, start: 10 }), resolve));
  return { sent, errors, shown };
}

test('a listing is posted as JSON with the caller\'s headers and shown with the draw', async () => {
  const listing = { success: true, data: { draw: 1, recordsTotal: 38, recordsFiltered: 38, data: [{ name: 'Aceh' }] } };
  const { sent, errors, shown } = await listOnce(new Response(JSON.stringify(listing), { status: 200 }),
    { headers: () => ({ Authorization: 'Bearer abc' }) });
  assert.equal(sent[0].init.method, 'POST');
  assert.equal(sent[0].init.headers.Authorization, 'Bearer abc');
  assert.equal(JSON.parse(sent[0].init.body).start, 2);
  assert.deepEqual(errors, []);
  assert.deepEqual(shown, { draw: 3, recordsTotal: 38, recordsFiltered: 38, data: [{ name: 'Aceh' }] });
});

test('a failed reply shows the service\'s message and leaves the table empty', async () => {
  const cases = [
    [new Response('{"success":false,"message":"Unauthorized"}', { status: 401 }), 'Unauthorized'],
    [new Response('{"success":false,"message":"Request Format request invalid"}', { status: 400 }), 'Request Format request invalid'],
    [new Response('404 page not found', { status: 404 }), '404 page not found'],
    [new Response('', { status: 503, statusText: 'Service Unavailable' }), 'HTTP 503 Service Unavailable'],
    [new TypeError('Failed to fetch'), 'The service cannot be reached: Failed to fetch'],
  ];
  for (const [reply, message] of cases) {
    const { errors, shown } = await listOnce(reply);
    assert.deepEqual(errors, [message]);
    assert.deepEqual(shown, { draw: 3, recordsTotal: 0, recordsFiltered: 0, data: [] });
  }
});
