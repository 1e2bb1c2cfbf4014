// The service side of the console's import panel: the template download, the
// upload, the status of a background job and its stop, under
// master-data/<resource>/. Each call answers { ok: true, ... } or
// { ok: false, message } with the service's own message, so the page only
// draws. `headers()` gives the request headers of the session (the bearer
// token, when one is used); `fetchImpl` stands in for fetch in tests.
import { failureText } from './listing_adapter.mjs';

// The resources that take imports, in the order of the area hierarchy.
export const importResources = [
  { path: 'provinces', label: 'Provinces' },
  { path: 'cities', label: 'Cities' },
  { path: 'districts', label: 'Districts' },
  { path: 'subdistricts', label: 'Subdistricts' },
  { path: 'postal-codes', label: 'Postal codes' },
];

// A job is followed while its worker has not started or is still going.
export const isRunning = (job) => job.status === 'pending' || job.status === 'processing';

// The bar's value: progress may run past 100 before completion (more rows
// read than counted at upload) and is never negative.
export const progressOf = (job) => Math.min(100, Math.max(0, Number(job.progress) || 0));

// What the panel lists of an import: the rows that were not inserted (a job's
// status carries only those; a synchronous reply carries every row), and the
// error texts that name no listed row, such as the one of a file without data.
export function problemsOf(logs, errors) {
  const rows = (logs || []).filter((entry) => entry.status !== 'inserted');
  const listed = new Set(rows.map((entry) => entry.message));
  const notes = (errors || []).filter((text) => !listed.has(text));
  return { rows, notes };
}

// The file name of a download, from its Content-Disposition header.
export function attachmentName(disposition, fallback) {
  const match = /filename\*?=(?:UTF-8'')?"?([^";]+)"?/i.exec(disposition || '');
  if (!match) return fallback;
  try {
    return decodeURIComponent(match[1].trim()) || fallback;
  } catch (ignored) {
    return match[1].trim() || fallback;
  }
}

export function importClient(api, { headers = () => ({}), fetchImpl } = {}) {
  const doFetch = fetchImpl || ((...args) => fetch(...args));
  const route = (resource, rest) => api(`master-data/${resource}/${rest}`);

  // One request; a reply that is not a success becomes its message.
  async function call(url, init = {}) {
    let response;
    try {
      response = await doFetch(url, { credentials: 'same-origin', ...init, headers: { ...headers(), ...init.headers } });
    } catch (failure) {
      if (failure.name === 'AbortError') return { ok: false, aborted: true, message: '' };
      return { ok: false, message: `The service cannot be reached: ${failure.message}` };
    }
    if (!response.ok) return { ok: false, status: response.status, message: await failureText(response) };
    return { ok: true, response };
  }

  // The envelope's data of a JSON reply.
  async function data(url, init) {
    const reply = await call(url, init);
    if (!reply.ok) return reply;
    let body;
    try {
      body = await reply.response.json();
    } catch (ignored) {
      return { ok: false, message: 'the service\'s reply is not JSON' };
    }
    if (!body || !body.success) return { ok: false, message: (body && body.message) || 'the request failed' };
    return { ok: true, data: body.data };
  }

  return {
    // The template as a Blob and the file name the service gives it.
    async template(resource) {
      const reply = await call(route(resource, 'template'));
      if (!reply.ok) return reply;
      const fallback = `${resource}_template.csv`;
      return {
        ok: true,
        name: attachmentName(reply.response.headers.get('Content-Disposition'), fallback),
        blob: await reply.response.blob(),
      };
    },

    // Uploads one file (a File or Blob; `name` is the file name the service
    // checks) in the form part "file". A synchronous import answers with its
    // counts and logs, a large file with the id of its background job.
    upload(resource, file, name = file.name) {
      const form = new FormData();
      form.append('file', file, name);
      return data(route(resource, 'import'), { method: 'POST', body: form });
    },

    // The job and its problem rows.
    status(resource, jobId, signal) {
      return data(route(resource, `import/status/${encodeURIComponent(jobId)}`), { signal });
    },

    stop(resource, jobId) {
      return data(route(resource, 'import/stop'), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ job_id: jobId }),
      });
    },

    // Polls a job every `interval` ms, calling `onUpdate(data)` with each
    // status, until it is no longer running, a poll fails, or `signal` is
    // aborted. Answers the last reply ({ ok, data } or { ok: false, message }).
    async follow(resource, jobId, { onUpdate = () => {}, interval = 1000, signal } = {}) {
      const ended = { ok: false, aborted: true, message: '' };
      const aborted = () => Boolean(signal && signal.aborted);
      for (;;) {
        if (aborted()) return ended;
        const reply = await this.status(resource, jobId, signal);
        if (aborted()) return ended;
        if (!reply.ok) return reply;
        onUpdate(reply.data);
        if (!isRunning(reply.data.job)) return reply;
        if (aborted()) return ended;
        await new Promise((resolve) => {
          const wake = () => { clearTimeout(timer); if (signal) signal.removeEventListener('abort', wake); resolve(); };
          const timer = setTimeout(wake, interval);
          if (signal) signal.addEventListener('abort', wake);
        });
      }
    },
  };
}
