// The page's side of the native bridge, defined in every page before the page's own scripts
// run. The application evaluates this file as one function expression and calls it with the
// window's label: (<this file>)("main").
//
// The transport keeps neither key order nor typed arrays, so values travel as JSON text with each
// binary value as a placeholder {"\u0000vqbin": <index>} into a list of base64 buffers (the same
// form as desktop/ipc/wire_codec.h on the native side). Bulk bytes stay off that path: a binary
// value of UPLOAD_MIN bytes or more is POSTed raw to the upload scheme first, and the call names
// the one-time id it was kept under as {"\u0000vqupload": "<id>"} (desktop/schemes/upload_store.h).
// A long JSON text takes the same way: the message then names its upload as `jsonUpload`.
// Handlers of native events live here, so
// every module of the page shares one table of listeners.
(function installPageBridge(label) {
  if (window.__VOXQUILL_IPC__) return;
  const BINARY = '\u0000vqbin';
  const UPLOAD = '\u0000vqupload';
  const UPLOAD_MIN = 64 * 1024;
  const UPLOAD_PIECE = 8 * 1024 * 1024;
  // A call's JSON text longer than this goes to the upload scheme too: the native side reads a
  // message's text on its main thread, and a long text would hold that thread up.
  const TEXT_UPLOAD_MIN = 256 * 1024;
  const UPLOAD_URL = 'voxquill-upload://localhost/';
  const listeners = new Map();
  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const fromBase64 = (text) => {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  };
  const asBytes = (v) => {
    if (v instanceof ArrayBuffer) return new Uint8Array(v);
    if (ArrayBuffer.isView(v)) return new Uint8Array(v.buffer, v.byteOffset, v.byteLength);
    return undefined;
  };
  const upload = async (bytes) => {
    // The length lets the native side reserve room for the whole at once. The bytes go in pieces,
    // so that the engine copies one piece at a time rather than the whole a second time.
    let id = '';
    for (let at = 0; at === 0 || at < bytes.byteLength; at += UPLOAD_PIECE) {
      const query = id ? `append=${id}` : `length=${bytes.byteLength}`;
      const piece = bytes.subarray(at, at + UPLOAD_PIECE);
      const response = await fetch(`${UPLOAD_URL}?${query}`, { method: 'POST', body: piece });
      if (!response.ok) throw new Error(`upload refused (${response.status})`);
      id = await response.text();
    }
    return id;
  };
  const encode = async (value) => {
    // First pass finds the large values; they upload together while nothing else waits on them.
    const large = [];
    JSON.stringify(value, (key, v) => {
      const bytes = asBytes(v);
      if (!bytes) return v;
      if (bytes.byteLength >= UPLOAD_MIN) large.push(bytes);
      return null;
    });
    const ids = await Promise.all(large.map(upload));
    let next = 0;
    const buffers = [];
    const json = JSON.stringify(value, (key, v) => {
      const bytes = asBytes(v);
      if (!bytes) return v;
      if (bytes.byteLength >= UPLOAD_MIN) return { [UPLOAD]: ids[next++] };
      buffers.push(toBase64(bytes));
      return { [BINARY]: buffers.length - 1 };
    });
    const text = json === undefined ? 'null' : json;
    if (text.length < TEXT_UPLOAD_MIN) return { json: text, buffers };
    return { jsonUpload: await upload(new TextEncoder().encode(text)), buffers };
  };
  const decode = (message) => JSON.parse(message.json, (key, v) => {
    if (v && typeof v === 'object' && !Array.isArray(v) && typeof v[BINARY] === 'number' && Object.keys(v).length === 1) {
      return fromBase64(message.buffers[v[BINARY]]);
    }
    return v;
  });
  Object.defineProperty(window, '__VOXQUILL_IPC__', { value: Object.freeze({
    label,
    // `sent` (optional) is called once the message is on its way, before the answer: the page
    // holds back less urgent calls until then.
    async post(message, sent) {
      const answer = window.webkit.messageHandlers.voxquill.postMessage(await encode(message));
      if (typeof sent === 'function') { try { sent(); } catch (e) { console.error(e); } }
      const reply = await answer;
      const value = decode(reply);
      return reply.ok ? { ok: true, value } : { ok: false, error: value };
    },
    on(event, id, handler) {
      let byId = listeners.get(event);
      if (!byId) { byId = new Map(); listeners.set(event, byId); }
      byId.set(id, handler);
    },
    off(event, id) {
      const byId = listeners.get(event);
      if (byId) { byId.delete(id); if (byId.size === 0) listeners.delete(event); }
    },
    deliver(event, message) {
      const byId = listeners.get(event);
      if (!byId) return;
      let payload = null;
      try { payload = decode(JSON.parse(message)); } catch (_) {}
      for (const [id, handler] of [...byId]) {
        try { handler({ event, id, payload }); } catch (e) { console.error(e); }
      }
    },
  }) });
})
