// The page's side of the native bridge, defined in every page before the page's own scripts
// run. The application evaluates this file as one function expression and calls it with the
// window's label: (<this file>)("main").
//
// The transport keeps neither key order nor typed arrays, so values travel as JSON text with each
// binary value as a placeholder {"\u0000vqbin": <index>} into a list of base64 buffers (the same
// form as desktop/ipc/wire_codec.h on the native side). Bulk bytes stay off that path: a binary
// value of UPLOAD_MIN bytes or more is POSTed raw to the upload scheme first, and the call names
// the one-time id it was kept under as {"\u0000vqupload": "<id>"}, or the ids of its pieces in order
// as {"\u0000vqupload": ["<id>", ...]} (desktop/schemes/upload_store.h). Where the web process
// runs the page extension (desktop/page_extension/), the bytes are handed over in a memory file
// instead, under an id the extension answers at once, and named the same way; the upload scheme
// is the way when it is missing or refuses.
// A long JSON text takes the same way: the message then names its upload as `jsonUpload`.
// Handlers of native events live here, so
// every module of the page shares one table of listeners.
(function installPageBridge(label) {
  if (window.__VOXQUILL_IPC__) return;
  const BINARY = '\u0000vqbin';
  const UPLOAD = '\u0000vqupload';
  const UPLOAD_MIN = 64 * 1024;
  const UPLOAD_PIECE = 1024 * 1024;
  const UPLOAD_LANES = 8;
  // A call's JSON text longer than this goes to the upload scheme too: the native side reads a
  // message's text on its main thread, and a long text would hold that thread up.
  const TEXT_UPLOAD_MIN = 256 * 1024;
  const UPLOAD_URL = 'voxquill-upload://localhost/';
  // Taken out of the page's reach before any of the page's own scripts run.
  const handBytes = typeof window.__VOXQUILL_HAND_BYTES__ === 'function' ? window.__VOXQUILL_HAND_BYTES__ : null;
  delete window.__VOXQUILL_HAND_BYTES__;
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
  const uploadPiece = async (piece) => {
    // The length lets the native side reserve the room at once.
    const response = await fetch(`${UPLOAD_URL}?length=${piece.byteLength}`, { method: 'POST', body: piece });
    if (!response.ok) throw new Error(`upload refused (${response.status})`);
    return response.text();
  };
  // A body over one piece goes as pieces, a few at a time: the engine copies a request's body
  // whole and at a cost that grows faster than its length, while pieces in parallel arrive in
  // time linear in the whole and the engine holds only the pieces in flight. The call names the
  // pieces' ids in order.
  const upload = async (bytes) => {
    if (handBytes) {
      try {
        return handBytes(bytes);
      } catch (e) {
        console.warn('bytes go to the upload scheme:', e);
      }
    }
    if (bytes.byteLength <= UPLOAD_PIECE) return uploadPiece(bytes);
    const ids = new Array(Math.ceil(bytes.byteLength / UPLOAD_PIECE));
    let next = 0;
    const lane = async () => {
      while (next < ids.length) {
        const index = next++;
        ids[index] = await uploadPiece(bytes.subarray(index * UPLOAD_PIECE, (index + 1) * UPLOAD_PIECE));
      }
    };
    await Promise.all(Array.from({ length: Math.min(UPLOAD_LANES, ids.length) }, lane));
    return ids;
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
    // How bulk bytes travel from this page: 'memory-file' or 'upload'.
    bytesBy: handBytes ? 'memory-file' : 'upload',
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
