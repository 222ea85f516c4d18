// Drives the real program through WebKitWebDriver (started by bridge_limits.sh); prints one line
// per check (with the figures measured) and exits 1 when any fails.
//
//   node bridge_limits.mjs <driver url> <program> <files folder> <session file> <program log> <crash log>
//
// The main thread's stalls are measured from outside: the main window is pinged as a window
// manager pings it (support/window_pings.py) while the page makes its calls. The goal is no stall
// over 100 ms: here the uploads measured 6–55 ms (load averages of 1 to 32 on 8 cores) and the
// long texts 11–37 ms (load 1 to 5), against 0.6–11 s before the work left the main thread. The
// bound leaves room for a machine of two busy cores, where the pinger itself competes with the
// web process; the figures are printed either way. A raw message that bypasses the page's bridge
// is bounded apart (RAW_MESSAGE_BOUND_MS).
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync, openSync, readSync, closeSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, program, folder, sessionFile, programLog, crashLog] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { run, sync } = client;
const json = (v) => JSON.stringify(v).slice(0, 300);
const STALL_BOUND_MS = 250;
// WebKit makes a posted message's string on the main thread before the program sees it: for a
// raw message of 20 MiB that took 160–310 ms here, whatever the program does. The page's bridge
// never posts one that long (it uploads any text over 256 KiB).
const RAW_MESSAGE_BOUND_MS = 1000;
const MiB = 1 << 20;

// In the page: a byte pattern made quickly, and a message posted straight to the handler.
const helpers = `
	const pattern = (n) => {
		const bytes = new Uint8Array(n);
		const words = new Uint32Array(bytes.buffer, 0, n >> 2);
		for (let i = 0; i < words.length; i++) words[i] = Math.imul(i, 2654435761) >>> 0;
		return bytes;
	};
	const raw = async (message) => {
		const reply = await window.webkit.messageHandlers.voxquill.postMessage(message);
		return { ok: reply.ok, value: JSON.parse(reply.json) };
	};`;
const pattern = (n) => {
	const bytes = Buffer.alloc(n);
	for (let i = 0; i < n >> 2; i++) bytes.writeUInt32LE(Math.imul(i, 2654435761) >>> 0, i * 4);
	return bytes;
};

function programPid() {
	return run(`return (await window.__VOXQUILL_IPC__.post({ cmd: 'plugin:fs|read_text_file', args: { path: '/proc/self/stat' } })).value;`)
		.then((r) => Number(String(r.value ?? '').split(' ')[0]));
}

function memory(pid) {
	const status = readFileSync(`/proc/${pid}/status`, 'utf8');
	const kib = (key) => Number((status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm')) ?? [])[1]);
	return { rss: kib('VmRSS') * 1024, peak: kib('VmHWM') * 1024 };
}

// Clears the kernel's peak-memory mark of `pid`, so that VmHWM is the peak from now on.
function resetPeak(pid) {
	try {
		writeFileSync(`/proc/${pid}/clear_refs`, '5');
		return true;
	} catch {
		return false;
	}
}

function mainWindowXid() {
	const info = execFileSync('xwininfo', ['-name', 'VoxQuill'], { encoding: 'utf8' });
	return (info.match(/Window id: (0x[0-9a-f]+)/) ?? [])[1];
}

// Runs `action` while the main window is pinged; answers its result and the longest wait.
async function whilePinged(xid, action) {
	const stop = join(folder, `stop-${Date.now()}-${Math.random()}`);
	const pinger = spawn('/usr/bin/python3', [new URL('./support/window_pings.py', import.meta.url).pathname, xid, stop, '300'], {
		stdio: ['ignore', 'pipe', 'inherit']
	});
	let out = '';
	pinger.stdout.on('data', (d) => (out += d));
	await waitFor('the pinger', async () => out.includes('ready'), 10_000);
	await new Promise((r) => setTimeout(r, 200));
	let result;
	try {
		result = await action();
	} finally {
		await new Promise((r) => setTimeout(r, 300));
		writeFileSync(stop, '');
		await new Promise((resolve) => pinger.on('close', resolve));
	}
	const pings = JSON.parse(out.split('\n').filter((l) => l.startsWith('{')).pop() ?? '{"max_ms": null}');
	return { result, pings };
}

function sameBytes(path, expected) {
	try {
		if (statSync(path).size !== expected.length) return false;
		const fd = openSync(path, 'r');
		const chunk = Buffer.alloc(MiB);
		try {
			for (let at = 0; at < expected.length; at += MiB) {
				const n = readSync(fd, chunk, 0, MiB, at);
				if (chunk.subarray(0, n).compare(expected.subarray(at, at + n)) !== 0) return false;
			}
		} finally {
			closeSync(fd);
		}
		return true;
	} catch {
		return false;
	}
}

function crashed() {
	const log = existsSync(programLog) ? readFileSync(programLog, 'utf8') : '';
	const panic = log.split('\n').find((l) => /\[panic\]|fatal signal/.test(l));
	const crashText = existsSync(crashLog) ? readFileSync(crashLog, 'utf8').trim() : '';
	return panic || crashText ? (panic || crashText).slice(0, 300) : '';
}

let pid = 0;
let xid = null;

async function start() {
	writeFileSync(sessionFile, await client.open(program));
	await client.interfaceLoaded();
	pid = await programPid();
	xid = mainWindowXid();
	check('the program and its main window are found', pid > 0 && Boolean(xid), json({ pid, xid }));
}

async function uploads() {
	// A long take's worth of bytes, as the bridge hands a recording over: 1 MiB pieces, eight in
	// flight, then the call naming them in order. The memory is read once the bytes have arrived
	// (the requirement: about the body once) and again after the call (the pieces joined).
	const size = 256 * MiB;
	const big = join(folder, 'big.bin');
	const peakReset = resetPeak(pid);
	const before = memory(pid);
	const upload = await whilePinged(xid, () =>
		run(`${helpers}
			const bytes = pattern(args[1]);
			const started = performance.now();
			const PIECE = 1 << 20;
			const ids = new Array(Math.ceil(bytes.byteLength / PIECE));
			let next = 0;
			const lane = async () => {
				while (next < ids.length) {
					const i = next++;
					const piece = bytes.subarray(i * PIECE, (i + 1) * PIECE);
					const r = await fetch('voxquill-upload://localhost/?length=' + piece.byteLength, { method: 'POST', body: piece });
					ids[i] = await r.text();
				}
			};
			await Promise.all(Array.from({ length: 8 }, lane));
			const arrived = performance.now();
			window.__bridgeLimitsIds = ids;
			return { ms: Math.round(arrived - started) };`, [big, size])
	);
	const arrived = memory(pid);
	const call = await whilePinged(xid, () =>
		run(`${helpers}
			const started = performance.now();
			const r = await raw({ json: JSON.stringify({ cmd: 'plugin:fs|write_file',
				args: { path: args[0], data: { '\\u0000vqupload': window.__bridgeLimitsIds } } }), buffers: [] });
			return { ok: r.ok, value: r.value, ms: Math.round(performance.now() - started) };`, [big])
	);
	const after = memory(pid);
	const base = peakReset ? before.rss : before.peak;
	const onArrival = (arrived.peak - base) / size;
	const afterCall = (after.peak - base) / size;
	console.log(`256 MiB in pieces: ${json({ upload: upload.result.value, call: call.result.value, pings: [upload.pings, call.pings],
		peakOverBody: [onArrival.toFixed(2), afterCall.toFixed(2)] })}`);
	check('256 MiB reach the command byte for byte', call.result.value?.ok === true && sameBytes(big, pattern(size)), json(call.result));
	check(`the main thread answers within ${STALL_BOUND_MS} ms while 256 MiB arrive and are handed over`,
		upload.pings.pings > 0 && Math.max(upload.pings.max_ms, call.pings.max_ms) < STALL_BOUND_MS, json([upload.pings, call.pings]));
	check('the program holds about the body once when it has arrived (peak growth ≤ 1.3× the body)',
		!peakReset || onArrival <= 1.3, `${onArrival.toFixed(2)}× (${json({ before, arrived })})`);
}

async function handedOver() {
	// The same size as the bridge hands a take over where the web process runs the page extension:
	// one memory file, then the call naming it. The program reads the file when the call is decoded,
	// so the peak is measured over the whole call.
	const size = 256 * MiB;
	const handed = join(folder, 'handed.bin');
	const peakReset = resetPeak(pid);
	const before = memory(pid);
	const call = await whilePinged(xid, () =>
		run(`${helpers}
			const bytes = pattern(args[1]);
			const started = performance.now();
			const r = await window.__VOXQUILL_IPC__.post({ cmd: 'plugin:fs|write_file', args: { path: args[0], data: bytes } });
			return { by: window.__VOXQUILL_IPC__.bytesBy, ok: r.ok, value: r.value, ms: Math.round(performance.now() - started) };`,
			[handed, size])
	);
	const after = memory(pid);
	const growth = (after.peak - (peakReset ? before.rss : before.peak)) / size;
	console.log(`256 MiB in a memory file: ${json({ call: call.result.value, pings: call.pings, peakOverBody: growth.toFixed(2) })}`);
	check('256 MiB handed over in a memory file reach the command byte for byte',
		call.result.value?.by === 'memory-file' && call.result.value?.ok === true && sameBytes(handed, pattern(size)), json(call.result));
	check(`the main thread answers within ${STALL_BOUND_MS} ms while 256 MiB are handed over in a memory file`,
		call.pings.pings > 0 && call.pings.max_ms < STALL_BOUND_MS, json(call.pings));
	check('the program holds the handed-over body about once, the call included (peak growth ≤ 1.3× the body)',
		!peakReset || growth <= 1.3, `${growth.toFixed(2)}× (${json({ before, after })})`);
}

async function texts() {
	// Long texts: a 100 MiB argument answered, one over the bound refused before it is read, and a
	// large event refused; none holds the main thread up. Then a raw message over the message bound,
	// refused at once.
	const long = await whilePinged(xid, () =>
		run(`${helpers}
			const long = await window.__VOXQUILL_IPC__.post({ cmd: 'plugin:fs|exists', args: { path: '/' + 'a'.repeat(100 << 20) } });
			const over = await window.__VOXQUILL_IPC__.post({ cmd: 'plugin:fs|exists', args: { path: '/' + 'a'.repeat(140 << 20) } });
			const emit = await window.__VOXQUILL_IPC__.post({ cmd: 'plugin:event|emit', args: { event: 'bridge-limits', payload: 'e'.repeat(32 << 20) } });
			const show = (r) => ({ ok: r.ok, length: JSON.stringify(r.error ?? r.value ?? '').length,
				text: String(r.error ?? r.value ?? '').slice(0, 160) });
			return { long: show(long), over: show(over), emit: show(emit) };`)
	);
	const raw = await whilePinged(xid, () =>
		run(`${helpers}
			const r = await raw({ json: JSON.stringify({ cmd: 'plugin:fs|exists', args: { path: '/' + 'b'.repeat(20 << 20) } }) });
			return { ok: r.ok, length: JSON.stringify(r.value).length, text: String(r.value).slice(0, 160) };`)
	);
	const t = { ...(long.result.value ?? {}), message: raw.result.value };
	console.log(`long texts: ${json(long.result)} pings ${json(long.pings)}; raw message: ${json(raw.result)} pings ${json(raw.pings)}`);
	check('a 100 MiB path is answered with its error, the path clipped', t.long?.ok === false && t.long.length < 1000 &&
		/File name too long|cannot check/.test(t.long.text), json(t.long));
	check('a 140 MiB argument is refused for its size', t.over?.ok === false && /larger than the \d+ bytes a call may carry/.test(t.over.text),
		json(t.over));
	check('a raw 20 MiB message is refused for its size', t.message?.ok === false &&
		/longer than the \d+ bytes a message may carry/.test(t.message.text), json(t.message));
	check('an event of 32 MiB is refused for its size', t.emit?.ok === false && /larger than the \d+ bytes an event may carry/.test(t.emit.text),
		json(t.emit));
	check(`the main thread answers within ${STALL_BOUND_MS} ms through long texts`,
		long.pings.pings > 0 && long.pings.max_ms < STALL_BOUND_MS, json(long.pings));
	check(`the main thread answers within ${RAW_MESSAGE_BOUND_MS} ms through a raw 20 MiB message`,
		raw.pings.pings > 0 && raw.pings.max_ms < RAW_MESSAGE_BOUND_MS, json(raw.pings));
}

async function malformed() {
	// Malformed input at the bridge: clear refusals, and nothing done.
	const garbage = join(folder, 'garbage.bin');
	const bad = await run(`${helpers}
		const BINARY = '\\u0000vqbin';
		const write = (data) => JSON.stringify({ cmd: 'plugin:fs|write_file', args: { path: args[0], data: { [BINARY]: 0 } } });
		const base64 = await raw({ json: write(), buffers: ['@@@@!!'] });
		const unpadded = await raw({ json: write(), buffers: ['AQI'] });
		const deepText = await raw({ json: '{"cmd":"plugin:fs|exists","args":{"path":' + '['.repeat(100000) + ']'.repeat(100000) + '}}' });
		// Deeper values than this spend their time in the engine's own copy of the message, in the
		// page's process, before the program sees them.
		let deep = [];
		for (let i = 0; i < 5000; i++) deep = [deep];
		const deepBuffers = await raw({ json: '{"cmd":"plugin:fs|exists","args":{}}', buffers: deep }).catch((e) => ({ thrown: String(e) }));
		const mibPath = await raw({ json: JSON.stringify({ cmd: 'plugin:fs|exists', args: { path: '/' + 'c'.repeat(1 << 20) } }) });
		return { base64, unpadded, deepText, deepBuffers, mibPath: { ok: mibPath.ok, length: JSON.stringify(mibPath.value).length,
			text: String(mibPath.value).slice(0, 120) } };`, [garbage]);
	const b = bad.value ?? {};
	console.log(`malformed input: ${json(bad)}`);
	check('a binary argument with invalid base64 is refused and writes nothing',
		b.base64?.ok === false && /binary buffer 0 is not base64 text/.test(b.base64.value) &&
		b.unpadded?.ok === false && !existsSync(garbage), json({ base64: b.base64, unpadded: b.unpadded }));
	check('a value nested 100000 deep is refused with the depth error', b.deepText?.ok === false &&
		/nested too deeply/.test(b.deepText.value), json(b.deepText));
	check('a message whose buffers nest 5000 deep is refused', b.deepBuffers?.ok === false,
		json(b.deepBuffers));
	check('a 1 MiB path is echoed clipped in its error', b.mibPath?.ok === false && b.mibPath.length < 1000, json(b.mibPath));
	check('the program is still running', existsSync(`/proc/${pid}`) && !crashed(), crashed());
}

// Calls in flight while the page goes away: replies for a page that has been reloaded, and for
// a program that is quitting, are released where they may be, never from another thread.
const flood = `
	const calls = [];
	for (let i = 0; i < args[0]; i++) {
		calls.push(window.__VOXQUILL_IPC__.post({ cmd: 'get_current_recording_id', args: {} }).catch(() => null));
		calls.push(window.__VOXQUILL_IPC__.post({ cmd: 'plugin:fs|exists', args: { path: '/proc/self/stat' } }).catch(() => null));
		calls.push(window.webkit.messageHandlers.voxquill.postMessage({ json: '{"cmd":"plugin:path|basename","args":{"path":"/a/b"}}', buffers: [] }).catch(() => null));
	}`;

async function reloads() {
	const rounds = 15;
	let done = 0;
	for (; done < rounds; done++) {
		await sync(`${flood.replace('args[0]', '200')}; window.__beforeReload = true; location.reload(); return true;`);
		await waitFor('the reloaded page', async () => (await sync('return !window.__beforeReload && document.readyState === "complete";')) || null, 30_000);
		if (!existsSync(`/proc/${pid}`)) break;
	}
	await client.interfaceLoaded();
	check(`calls in flight through ${rounds} reloads leave the program running`, done === rounds && existsSync(`/proc/${pid}`) && !crashed(),
		json({ done, crash: crashed() }));
}

async function quits() {
	const rounds = 4;
	const outcomes = [];
	for (let i = 0; i < rounds; i++) {
		const session = await client.open(program);
		writeFileSync(sessionFile, session);
		await client.interfaceLoaded();
		const pid = await programPid();
		await sync(`${flood.replace('args[0]', '300')};
			setTimeout(() => window.__VOXQUILL_IPC__.post({ cmd: 'plugin:process|exit', args: { code: 0 } }), 5);
			return true;`).catch(() => null);
		const gone = await waitFor('the program to end', async () => !existsSync(`/proc/${pid}`), 30_000).catch(() => false);
		await client.wd('DELETE', `/session/${session}`).catch(() => null);
		outcomes.push({ pid, gone, crash: crashed() });
		if (!gone || crashed()) break;
	}
	check(`calls in flight while the program quits (${rounds} times) end it cleanly`,
		outcomes.length === rounds && outcomes.every((o) => o.gone && !o.crash), json(outcomes));
}

mkdirSync(folder, { recursive: true });
// Each part runs even when one before it failed, so that one run shows every fault.
for (const [name, part] of [['start', start], ['malformed input', malformed], ['reloads', reloads], ['uploads', uploads], ['memory files', handedOver], ['long texts', texts]]) {
	try {
		await part();
	} catch (e) {
		check(`${name} ran to its end`, false, String(e.stack || e).slice(0, 600));
		if (name === 'start') break;
	}
}
await client.wd('DELETE', `/session/${client.session}`).catch(() => null);
try {
	await quits();
} catch (e) {
	check('quits ran to its end', false, String(e.stack || e).slice(0, 600));
}
process.exit(checks.failures ? 1 : 0);
