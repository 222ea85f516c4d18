// Drives each program through WebKitWebDriver (started by main_thread_stalls.sh), in alternating
// turns, and measures for each large input how long the main window went without answering a
// ping (its main thread's longest stall) and how far the program's memory peaked above where it
// was, as a multiple of the input. Prints a table; exits 1 only when the bench itself failed.
//
//   node main_thread_stalls.mjs <driver url> <folder> <rounds> <big MiB> <program>...
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { driver, waitFor } from '../../tests/e2e/support/webdriver.mjs';

const [driverUrl, folder, roundsText, bigText, ...programs] = process.argv.slice(2);
const rounds = Number(roundsText);
const big = Number(bigText);
const client = driver(driverUrl);
const MiB = 1 << 20;

const helpers = `
	const bytes = (n) => { const b = new Uint8Array(n); for (let i = 0; i < n; i += 4096) b[i] = i & 255; return b; };
	const upload = async (body, query) => {
		const r = await fetch('voxquill-upload://localhost/' + query, { method: 'POST', body });
		return { status: r.status, id: await r.text() };
	};
	// Claims an upload into /dev/null, so the store gives its memory back at once.
	const drop = (id) => window.webkit.messageHandlers.voxquill.postMessage({
		json: JSON.stringify({ cmd: 'plugin:fs|write_file', args: { path: '/dev/null', data: { '\\u0000vqupload': id }, options: { append: true } } }),
		buffers: [] });
	const post = (cmd, args) => window.__VOXQUILL_IPC__.post({ cmd, args });
	// Bytes handed over as the page's bridge sends them: 1 MiB pieces, eight in flight; answers
	// the pieces' ids in order.
	const pieces = async (body) => {
		const PIECE = 1 << 20;
		const ids = new Array(Math.ceil(body.byteLength / PIECE));
		let next = 0;
		const lane = async () => {
			while (next < ids.length) {
				const i = next++;
				const r = await upload(body.subarray(i * PIECE, (i + 1) * PIECE), '?length=' + Math.min(PIECE, body.byteLength - i * PIECE));
				if (r.status !== 200) throw new Error('a piece answered ' + r.status);
				ids[i] = r.id;
			}
		};
		await Promise.all(Array.from({ length: Math.min(8, ids.length) }, lane));
		return ids;
	};`;

// Claims the uploads a case left in the page (into /dev/null, so the store gives their memory
// back at once); answers whether every claim succeeded.
const claim = `const rs = await Promise.all(window.__stallIds.map(drop)); window.__stallIds = null;
	return rs.every((r) => r.ok);`;

// Each case: a label, the input size in bytes, the page script that sends it (after setup) and,
// for an upload, the script that then claims it: the program's peak memory is read in between,
// while the body has arrived and nothing has taken it yet.
const cases = [
	[`one ${big} MiB upload (1 MiB pieces, as the bridge sends it)`, big * MiB, `const b = bytes(args[0]); const t = performance.now();
		window.__stallIds = [await pieces(b)]; return [200, performance.now() - t];`, claim],
	['16 parallel 64 MiB uploads (each in pieces)', 16 * 64 * MiB, `const bs = Array.from({ length: 16 }, () => bytes(64 << 20));
		const t = performance.now(); window.__stallIds = await Promise.all(bs.map(pieces)); return [200, performance.now() - t];`, claim],
	// For reference: a body in one request, which WebKit copies whole on the main thread when the
	// request starts, before the program sees it. The bridge never sends one this large.
	['one 256 MiB body in a single request', 256 * MiB, `const b = bytes(args[0]); const t = performance.now();
		const r = await upload(b, '?length=' + b.byteLength); window.__stallIds = [r.id]; return [r.status, performance.now() - t];`, claim],
	['256 MiB argument through the bridge', 256 * MiB, `const b = bytes(256 << 20); const t = performance.now();
		const r = await post('plugin:fs|write_file', { path: '/dev/null', data: b, options: { append: true } });
		return [r.ok, performance.now() - t];`],
	['100 MiB string argument', 100 * MiB, `const s = '/' + 'a'.repeat(100 << 20); const t = performance.now();
		const r = await post('plugin:fs|exists', { path: s }); return [JSON.stringify(r).length, performance.now() - t];`],
	['140 MiB argument (over the bound)', 140 * MiB, `const s = '/' + 'a'.repeat(140 << 20); const t = performance.now();
		const r = await post('plugin:fs|exists', { path: s }); return [String(r.error).slice(0, 80), performance.now() - t];`],
	['event of 32 MiB', 32 * MiB, `const s = 'e'.repeat(32 << 20); const t = performance.now();
		const r = await post('plugin:event|emit', { event: 'stall-bench', payload: s }); return [String(r.error ?? r.ok).slice(0, 80), performance.now() - t];`]
];

async function pinged(xid, action) {
	const stop = join(folder, `stop-${Date.now()}`);
	const pinger = spawn('/usr/bin/python3', [new URL('../../tests/e2e/support/window_pings.py', import.meta.url).pathname, xid, stop, '300'],
		{ stdio: ['ignore', 'pipe', 'inherit'] });
	let out = '';
	pinger.stdout.on('data', (d) => (out += d));
	await waitFor('the pinger', async () => out.includes('ready'), 10_000);
	await new Promise((r) => setTimeout(r, 300));
	let result;
	try {
		result = await action();
	} finally {
		await new Promise((r) => setTimeout(r, 300));
		writeFileSync(stop, '');
		await new Promise((resolve) => pinger.on('close', resolve));
	}
	return { result, pings: JSON.parse(out.split('\n').filter((l) => l.startsWith('{')).pop() ?? '{}') };
}

const memory = (pid) => {
	const status = readFileSync(`/proc/${pid}/status`, 'utf8');
	const kib = (key) => Number((status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm')) ?? [])[1]) * 1024;
	return { rss: kib('VmRSS'), peak: kib('VmHWM') };
};

const finiteOr = (v) => (Number.isFinite(v) ? v.toFixed(2) : '—');

let broken = 0;
const results = programs.map(() => cases.map(() => []));
try {
	mkdirSync(folder, { recursive: true });
	for (let round = 0; round < rounds; round++) {
		for (let p = 0; p < programs.length; p++) {
			const index = round % 2 ? programs.length - 1 - p : p;
			const session = await client.open(programs[index]);
			try {
				await client.interfaceLoaded();
				const stat = await client.call('plugin:fs|read_text_file', { path: '/proc/self/stat' });
				const pid = Number(String(stat.value).split(' ')[0]);
				const xid = (execFileSync('xwininfo', ['-name', 'VoxQuill'], { encoding: 'utf8' }).match(/Window id: (0x[0-9a-f]+)/) ?? [])[1];
				for (let c = 0; c < cases.length; c++) {
					const [label, size, script, finish] = cases[c];
					writeFileSync(`/proc/${pid}/clear_refs`, '5');
					const before = memory(pid);
					let arrived;
					const { result, pings } = await pinged(xid, async () => {
						const sent = await client.run(`${helpers}\n${script}`, [size]);
						arrived = memory(pid);
						const claimed = finish ? await client.run(`${helpers}\n${finish}`) : undefined;
						return { ...sent, claimed: claimed && (claimed.value ?? claimed.error) };
					});
					const after = memory(pid);
					results[index][c].push({ stall: pings.max_ms, over100: pings.over_100ms, arrival: finish ? (arrived.peak - before.rss) / size : NaN,
						peak: (after.peak - before.rss) / size, ms: result.value?.[1],
						answer: result.value ? [result.value[0], ...(finish ? [`claimed: ${result.claimed}`] : [])] : result.error });
				}
			} finally {
				await client.wd('DELETE', `/session/${session}`).catch(() => null);
			}
		}
	}
	programs.forEach((p, i) => console.log(`  [${i}] ${p}`));
	console.log('longest main-thread stall (ms, worst of the turns), stalls over 100 ms, program peak above its start ÷ input ' +
		'(once an upload has arrived / in all), call time (ms)');
	for (let c = 0; c < cases.length; c++) {
		console.log(cases[c][0]);
		programs.forEach((_, i) => {
			const r = results[i][c];
			const worst = (k) => Math.max(...r.map((x) => x[k] ?? NaN));
			console.log(`  [${i}] stall ${worst('stall').toFixed(0).padStart(6)}   >100ms ${String(worst('over100')).padStart(3)}` +
				`   peak ${finiteOr(worst('arrival'))}/${worst('peak').toFixed(2)}×   call ${r.map((x) => Math.round(x.ms)).join('/')}   ${JSON.stringify(r[0]?.answer).slice(0, 90)}`);
		});
	}
} catch (e) {
	broken++;
	console.log(`bench stopped: ${e.stack || e}`);
}
process.exit(broken ? 1 : 0);
