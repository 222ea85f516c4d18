// The page's half of the bridge (platform/desktop/ipc/page_bridge.js), run under Node with a
// stand-in for WebKit's message handler. Run by CTest: node --test page_bridge_test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const scriptPath = process.env.VOXQUILL_PAGE_BRIDGE_JS ?? join(here, '../../../../platform/desktop/ipc/page_bridge.js');
const fixturePath = process.env.VOXQUILL_WIRE_FIXTURE ?? join(here, 'wire_message.json');
const source = readFileSync(scriptPath, 'utf8');

// A page with the bridge installed as the application installs it: (<file>)(<label>).
// `answer(message)` plays the native side and returns its reply message; `fetch` plays the
// upload scheme; `handBytes`, when given, the web process's extension.
function page(label, answer = () => ({ ok: true, json: 'null', buffers: [] }), fetch = undefined, handBytes = undefined) {
	const posted = [];
	const window = {
		...(handBytes ? { __VOXQUILL_HAND_BYTES__: handBytes } : {}),
		webkit: {
			messageHandlers: {
				voxquill: {
					postMessage: async (message) => {
						posted.push(message);
						return answer(message);
					}
				}
			}
		}
	};
	new Function('window', 'fetch', `(${source})(${JSON.stringify(label)});`)(window, fetch);
	return { bridge: window.__VOXQUILL_IPC__, posted, window };
}

const BINARY = '\u0000vqbin';
const base64 = (bytes) => Buffer.from(bytes).toString('base64');

test('installs once per page with the window label, and cannot be replaced', () => {
	const { bridge, window } = page('overlay');
	assert.equal(bridge.label, 'overlay');
	assert.ok(Object.isFrozen(bridge));
	new Function('window', `(${source})("main");`)(window);
	assert.equal(window.__VOXQUILL_IPC__, bridge);
	assert.throws(() => {
		window.__VOXQUILL_IPC__ = {};
	}, TypeError);
	assert.equal(window.__VOXQUILL_IPC__, bridge);
});

test('a call is posted exactly in the wire form the native decoder is tested with', async () => {
	const fixture = JSON.parse(readFileSync(fixturePath, 'utf8'));
	const { bridge, posted } = page('main');
	await bridge.post({
		cmd: 'transcribe_audio_whisper',
		args: { modelPath: '/m', audioData: new Uint8Array([1, 2, 255]), parts: [new ArrayBuffer(0), 3] }
	});
	assert.deepEqual(posted, [fixture.message]);
});

test('every kind of binary value becomes its own bytes, views at an offset included', async () => {
	const backing = new Uint8Array(40000).map((_, i) => i % 251);
	const { bridge, posted } = page('main');
	await bridge.post({
		view: backing.subarray(3, 7),
		data: new DataView(backing.buffer, 10, 2),
		wide: new Uint16Array([0x0102]),
		big: backing, // longer than one chunk of the base64 conversion
		numbers: [1, 2, 3],
		nothing: undefined
	});
	const { json, buffers } = posted[0];
	assert.deepEqual(JSON.parse(json), {
		view: { [BINARY]: 0 },
		data: { [BINARY]: 1 },
		wide: { [BINARY]: 2 },
		big: { [BINARY]: 3 },
		numbers: [1, 2, 3]
	});
	assert.deepEqual(buffers, [
		base64(backing.subarray(3, 7)),
		base64(backing.subarray(10, 12)),
		base64(new Uint8Array(new Uint16Array([0x0102]).buffer)),
		base64(backing)
	]);
	await bridge.post(undefined);
	assert.deepEqual(posted[1], { json: 'null', buffers: [] });
});

test('large binary values are posted raw to the upload scheme and named by their ids', async () => {
	const UPLOAD = '\u0000vqupload';
	const uploads = [];
	const fetch = async (url, init) => {
		uploads.push({ url, method: init.method, bytes: [...new Uint8Array(init.body.buffer, init.body.byteOffset, init.body.byteLength)] });
		const id = `id${uploads.length}`;
		return { ok: true, status: 200, text: async () => id };
	};
	const { bridge, posted } = page('main', undefined, fetch);
	const large = new Uint8Array(64 * 1024 + 10).map((_, i) => i % 253);
	const justBelow = new Uint8Array(64 * 1024 - 1);
	await bridge.post({
		cmd: 'transcribe_audio_whisper',
		args: { audioData: large.subarray(10), small: justBelow, parts: [new Uint8Array(large).buffer] }
	});
	assert.deepEqual(
		uploads.map((u) => [u.url, u.method, u.bytes.length, u.bytes[0]]),
		[
			[`voxquill-upload://localhost/?length=${64 * 1024}`, 'POST', 64 * 1024, 10],
			[`voxquill-upload://localhost/?length=${64 * 1024 + 10}`, 'POST', 64 * 1024 + 10, 0]
		]
	);
	assert.deepEqual(uploads[0].bytes, [...large.subarray(10)]);
	assert.deepEqual(JSON.parse(posted[0].json), {
		cmd: 'transcribe_audio_whisper',
		args: { audioData: { [UPLOAD]: 'id1' }, small: { [BINARY]: 0 }, parts: [{ [UPLOAD]: 'id2' }] }
	});
	assert.deepEqual(posted[0].buffers, [base64(justBelow)]);
});

test('with the extension, large values and long texts are handed over in memory files; the scheme is the way when it refuses', async () => {
	const UPLOAD = '\u0000vqupload';
	const handed = [];
	const handBytes = (bytes) => {
		if (bytes.byteLength === 70_000) throw new Error('no memory file');
		handed.push([...bytes.subarray(0, 2), bytes.byteLength]);
		return `m${handed.length}`;
	};
	const fetched = [];
	const fetch = async (url, init) => (fetched.push(init.body.byteLength), { ok: true, status: 200, text: async () => 'u1' });
	const { bridge, posted, window } = page('main', undefined, fetch, handBytes);
	assert.equal(window.__VOXQUILL_HAND_BYTES__, undefined, "the page's own scripts cannot reach it");
	assert.equal(bridge.bytesBy, 'memory-file');
	const take = new Uint8Array(3 << 20).map((_, i) => i % 251);
	await bridge.post({ cmd: 'transcribe_audio_whisper', args: { audioData: take.subarray(5), refused: new Uint8Array(70_000) } });
	const long = { cmd: 'plugin:fs|exists', args: { path: 'a'.repeat(300 * 1024) } };
	await bridge.post(long);
	assert.deepEqual(handed, [[5, 6, (3 << 20) - 5], [123, 34, JSON.stringify(long).length]]);
	assert.deepEqual(fetched, [70_000]);
	assert.deepEqual(JSON.parse(posted[0].json).args, { audioData: { [UPLOAD]: 'm1' }, refused: { [UPLOAD]: 'u1' } });
	assert.equal(posted[1].jsonUpload, 'm2');
	assert.equal(page('main').bridge.bytesBy, 'upload');
});

test('a body over one piece goes as pieces, a few at a time, named in order; a long JSON text is uploaded too', async () => {
	const UPLOAD = '\u0000vqupload';
	const PIECE = 1024 * 1024;
	const kept = new Map();
	let inFlight = 0;
	let most = 0;
	const fetch = async (url, init) => {
		inFlight++;
		most = Math.max(most, inFlight);
		const piece = new Uint8Array(init.body.buffer, init.body.byteOffset, init.body.byteLength);
		assert.equal(new URL(url).searchParams.get('length'), String(piece.byteLength));
		const id = `id${kept.size + 1}`;
		kept.set(id, Buffer.from(piece));
		// Later pieces answer first: the order of the ids must not depend on it.
		await new Promise((r) => setTimeout(r, 20 - (kept.size % 5) * 4));
		inFlight--;
		return { ok: true, status: 200, text: async () => id };
	};
	const { bridge, posted } = page('main', undefined, fetch);
	const audio = new Uint8Array(20 * PIECE + 5).map((_, i) => (i * 7 + (i >> 20)) & 255);
	await bridge.post({ cmd: 'transcribe_audio_whisper', args: { audioData: audio } });
	const ids = JSON.parse(posted[0].json).args.audioData[UPLOAD];
	assert.equal(ids.length, 21);
	assert.ok(Buffer.concat(ids.map((id) => kept.get(id))).equals(Buffer.from(audio)));
	assert.ok(most > 1 && most <= 8, `pieces in flight at once: ${most}`);

	const text = 'é'.repeat(300 * 1024);
	await bridge.post({ cmd: 'write_text', args: { text } });
	assert.equal(posted[1].json, undefined);
	const textIds = [].concat(posted[1].jsonUpload);
	assert.deepEqual(JSON.parse(Buffer.concat(textIds.map((id) => kept.get(id))).toString('utf8')), { cmd: 'write_text', args: { text } });
	// A short text still travels in the message.
	await bridge.post({ cmd: 'write_text', args: { text: 'é'.repeat(1000) } });
	assert.equal(JSON.parse(posted[2].json).args.text.length, 1000);
});

test('`sent` is told once the message is posted, after its upload and before its answer', async () => {
	const events = [];
	let answer;
	const fetch = async () => {
		events.push('upload');
		return { ok: true, text: async () => 'id1' };
	};
	const { bridge } = page('main', () => new Promise((resolve) => (answer = resolve)), fetch);
	const call = bridge.post({ cmd: 'transcribe_audio_whisper', args: { audioData: new Uint8Array(64 * 1024) } }, () =>
		events.push('sent')
	);
	await new Promise((r) => setTimeout(r, 0));
	assert.deepEqual(events, ['upload', 'sent']);
	answer({ ok: true, json: '"text"', buffers: [] });
	assert.deepEqual(await call, { ok: true, value: 'text' });
	// Without the callback a call goes as before; a throwing one does not fail the call.
	const quiet = page('main');
	assert.equal((await quiet.bridge.post({ cmd: 'x', args: {} })).ok, true);
	const noisy = page('main');
	const logged = [];
	const error = console.error;
	console.error = (e) => logged.push(String(e));
	try {
		assert.equal((await noisy.bridge.post({ cmd: 'x', args: {} }, () => { throw new Error('listener'); })).ok, true);
	} finally {
		console.error = error;
	}
	assert.deepEqual(logged, ['Error: listener']);
});

test('a refused upload rejects the call before anything is posted', async () => {
	const fetch = async () => ({ ok: false, status: 403, text: async () => '' });
	const { bridge, posted } = page('overlay', undefined, fetch);
	await assert.rejects(bridge.post({ cmd: 'x', args: { b: new Uint8Array(1 << 20) } }), /upload refused \(403\)/);
	assert.deepEqual(posted, []);
});

test('replies resolve to {ok, value} or {ok: false, error}, with bytes back as Uint8Array', async () => {
	const replies = [
		{ ok: true, json: `{"b":1,"a":{"${'\\u0000vqbin'}":0}}`, buffers: [base64([0, 128, 255])] },
		{ ok: false, json: '{"name":"AudioReadError","message":"bad header"}', buffers: [] },
		{ ok: false, json: '"Command nope not found"', buffers: [] },
		// Only a lone marker key is a binary value; lists and larger objects stay as they are.
		{ ok: true, json: `[{"${'\\u0000vqbin'}":0,"x":1},[0]]`, buffers: ['AA=='] }
	];
	const { bridge } = page('main', () => replies.shift());
	const first = await bridge.post({ cmd: 'x', args: {} });
	assert.equal(first.ok, true);
	assert.deepEqual(Object.keys(first.value), ['b', 'a']);
	assert.ok(first.value.a instanceof Uint8Array);
	assert.deepEqual([...first.value.a], [0, 128, 255]);
	assert.deepEqual(await bridge.post({}), { ok: false, error: { name: 'AudioReadError', message: 'bad header' } });
	assert.deepEqual(await bridge.post({}), { ok: false, error: 'Command nope not found' });
	assert.deepEqual((await bridge.post({})).value, [{ [BINARY]: 0, x: 1 }, [0]]);
});

test('events reach the listeners of their name until they stop listening', () => {
	const { bridge } = page('main');
	const seen = [];
	bridge.on('voxquill:state', 1, (e) => seen.push(['one', e]));
	bridge.on('voxquill:state', 2, () => {
		throw new Error('a failing listener does not stop the others');
	});
	bridge.on('voxquill:state', 3, (e) => seen.push(['three', e.payload]));
	bridge.on('other', 4, () => seen.push(['other']));
	const originalError = console.error;
	console.error = () => {};
	try {
		bridge.deliver('voxquill:state', JSON.stringify({ json: `{"bytes":{"${'\\u0000vqbin'}":0}}`, buffers: ['Bw=='] }));
		bridge.off('voxquill:state', 1);
		bridge.deliver('voxquill:state', 'not json');
		bridge.off('voxquill:state', 2);
		bridge.off('voxquill:state', 3);
		bridge.deliver('voxquill:state', JSON.stringify({ json: '1', buffers: [] }));
	} finally {
		console.error = originalError;
	}
	assert.equal(seen.length, 3);
	assert.deepEqual(seen[0][1].event, 'voxquill:state');
	assert.deepEqual(seen[0][1].id, 1);
	assert.deepEqual([...seen[0][1].payload.bytes], [7]);
	assert.deepEqual([...seen[1][1].bytes], [7]);
	assert.deepEqual(seen[2], ['three', null]); // an unreadable payload arrives as null
});
