// Lets a stock DataTables table (server-side processing) speak the service's
// listing protocol of POST .../list. DataTables sends a row offset in `start`,
// a column index in `order[].column` and expects its `draw` echoed; the
// service takes a 1-based page number and a column alias, and always answers
// draw 1. These functions map one request and one reply; `listingAjax` joins
// them into the function DataTables takes as its `ajax` option.

// The service's listing body for one DataTables request.
export function toListingRequest(dt) {
  const length = Number(dt.length);
  const page = length > 0 ? Math.floor(Number(dt.start) / length) + 1 : 1;
  return {
    draw: Math.max(1, Number(dt.draw) || 1),
    start: page,
    length,
    search: { value: (dt.search && dt.search.value) || '' },
    order: (dt.order || [])
      .filter((entry) => dt.columns[entry.column])
      .map((entry) => ({ column: dt.columns[entry.column].data, dir: entry.dir })),
    columns: dt.columns.map((column) => ({
      data: column.data,
      searchable: Boolean(column.searchable),
      orderable: Boolean(column.orderable),
      search: { value: (column.search && column.search.value) || '' },
    })),
  };
}

// The DataTables reply for a listing reply, carrying DataTables' own draw
// counter so that late replies of earlier draws are recognised and dropped.
export function toDataTablesReply(draw, listing) {
  return {
    draw,
    recordsTotal: listing.recordsTotal,
    recordsFiltered: listing.recordsFiltered,
    data: listing.data || [],
  };
}

// The error text of a failed reply: the envelope's message when there is
// one, otherwise the HTTP status.
export async function failureText(response) {
  try {
    const body = await response.clone().json();
    if (body && typeof body.message === 'string' && body.message !== '') return body.message;
  } catch (ignored) {
    // not JSON: fall through to the status line
  }
  const text = await response.text().catch(() => '');
  return text.trim() || `HTTP ${response.status} ${response.statusText}`.trim();
}

// The `ajax` option of a DataTables table listed at `url`. `headers()` gives
// the request headers (the bearer token, when one is used); `onError(text)`
// shows a failure and `onSuccess()` clears it. A failed listing leaves the
// table empty.
export function listingAjax(url, { headers = () => ({}), onError = () => {}, onSuccess = () => {}, fetchImpl } = {}) {
  const doFetch = fetchImpl || ((...args) => fetch(...args));
  return async function ajax(dt, callback) {
    const empty = { draw: dt.draw, recordsTotal: 0, recordsFiltered: 0, data: [] };
    let response;
    try {
      response = await doFetch(url, {
        method: 'POST',
        credentials: 'same-origin',
        headers: { 'Content-Type': 'application/json', ...headers() },
        body: JSON.stringify(toListingRequest(dt)),
      });
    } catch (failure) {
      onError(`The service cannot be reached: ${failure.message}`);
      return callback(empty);
    }
    if (!response.ok) {
      onError(await failureText(response));
      return callback(empty);
    }
    const body = await response.json();
    if (!body.success) {
      onError(body.message || 'the listing failed');
      return callback(empty);
    }
    onSuccess();
    return callback(toDataTablesReply(dt.draw, body.data));
  };
}
