// Drives the real program through WebKitWebDriver (started by bulk_bytes.sh); prints one line per
// check and exits 1 when any fails.
//
//   node bulk_bytes.mjs <driver url> <program> <files folder> <session file>
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver, waitFor } from './support/webdriver.mjs';
import { pickFolder } from './support/pick_folder.mjs';

const [driverUrl, program, folder, sessionFile] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { run, sync, wd } = client;
const json = (v) => JSON.stringify(v).slice(0, 300);

// In the page: raw bytes to the upload scheme, and a call naming an id, as the bridge makes them.
const helpers = `
	const UPLOAD = '\\u0000vqupload';
	const pattern = (n) => new Uint8Array(n).map((_, i) => (i * 7 + (i >> 9)) & 255);
	const upload = async (bytes, method = 'POST', query = '') => {
		const r = await fetch('voxquill-upload://localhost/' + query, method === 'POST' ? { method, body: bytes } : { method });
		return { status: r.status, id: await r.text() };
	};
	const callNaming = async (cmd, args) => {
		const reply = await window.webkit.messageHandlers.voxquill.postMessage({ json: JSON.stringify({ cmd, args }), buffers: [] });
		return { ok: reply.ok, value: JSON.parse(reply.json) };
	};`;
const pattern = (n) => Buffer.from(new Uint8Array(n).map((_, i) => (i * 7 + (i >> 9)) & 255));

try {
	mkdirSync(folder, { recursive: true });
	writeFileSync(sessionFile, await client.open(program));
	await client.interfaceLoaded();
	const session = client.session;

	// The bridge picks the path for a large value by itself: a memory file handed over by the web
	// process's extension, which the page's own scripts cannot call.
	const by = await sync(`return { by: window.__VOXQUILL_IPC__.bytesBy, reachable: typeof window.__VOXQUILL_HAND_BYTES__ }`);
	check('the page hands bulk bytes over in memory files, out of reach of its own scripts',
		by?.by === 'memory-file' && by?.reachable === 'undefined', json(by));
	const big = join(folder, 'big.bin');
	const viaBridge = await run(`${helpers}
		return await window.__VOXQUILL_IPC__.post({ cmd: 'plugin:fs|write_file', args: { path: args[0], data: pattern(args[1]) } });`,
		[big, 3 << 20]);
	let same = false;
	try { same = Buffer.compare(readFileSync(big), pattern(3 << 20)) === 0; } catch {}
	check('a 3 MiB argument reaches the command byte for byte', viaBridge.value?.ok === true && same, json(viaBridge));

	const once = join(folder, 'once.bin');
	const reuse = await run(`${helpers}
		const { status, id } = await upload(pattern(1000));
		const first = await callNaming('plugin:fs|write_file', { path: args[0], data: { [UPLOAD]: id } });
		const second = await callNaming('plugin:fs|write_file', { path: args[0], data: { [UPLOAD]: id } });
		const get = await upload(null, 'GET');
		return { status, idLength: id.length, first, second, get: get.status, id };`, [once]);
	const r = reuse.value ?? {};
	check('an upload answers 200 with its id', r.status === 200 && r.idLength === 32, json(reuse));
	check('the id names the bytes once', r.first?.ok === true && r.second?.ok === false &&
		/no upload .* for this window/.test(String(r.second?.value)), json(r));
	check('the upload scheme takes nothing but POST', r.get === 405, json(r));

	// The length the bridge names in the query only sizes the first buffer: a wrong one, or one
	// that is no number, still keeps exactly the bytes posted.
	for (const query of ['?length=10', '?length=100000', '?length=-5', '?length=many']) {
		const path = join(folder, 'hint.bin');
		const hinted = await run(`${helpers}
			const { id } = await upload(pattern(5000), 'POST', args[1]);
			return await callNaming('plugin:fs|write_file', { path: args[0], data: { [UPLOAD]: id } });`, [path, query]);
		let kept = false;
		try { kept = Buffer.compare(readFileSync(path), pattern(5000)) === 0; } catch {}
		check(`an upload posted with ${query} keeps its bytes`, hinted.value?.ok === true && kept, json(hinted));
	}

	// A named length is the page's word, not a size to allocate: four bytes that claim 2 GiB leave
	// the program's memory where it was, and are kept as the four bytes they are.
	const pid = Number(String((await run(`return (await window.__VOXQUILL_IPC__.post({ cmd: 'plugin:fs|read_text_file',
		args: { path: '/proc/self/stat' } })).value;`)).value ?? '').split(' ')[0]);
	const memory = () => {
		const status = readFileSync(`/proc/${pid}/status`, 'utf8');
		const kib = (key) => Number((status.match(new RegExp(`^${key}:\\s+(\\d+) kB`, 'm')) ?? [])[1]);
		return { rssMiB: Math.round(kib('VmRSS') / 1024), peakMiB: Math.round(kib('VmHWM') / 1024) };
	};
	const beforeClaim = memory();
	const claimPath = join(folder, 'claim.bin');
	const claimed = await run(`${helpers}
		const ids = [];
		for (let i = 0; i < 3; i++) ids.push((await upload(pattern(4), 'POST', '?length=2147483648')).id);
		return await callNaming('plugin:fs|write_file', { path: args[0], data: { [UPLOAD]: ids[0] } });`, [claimPath]);
	const afterClaim = memory();
	let four = false;
	try { four = Buffer.compare(readFileSync(claimPath), pattern(4)) === 0; } catch {}
	console.log(`memory around three 4-byte posts naming 2 GiB: ${json({ pid, beforeClaim, afterClaim })}`);
	check('four bytes that claim 2 GiB are kept as four bytes', claimed.value?.ok === true && four, json(claimed));
	check('four bytes that claim 2 GiB cost the program no large allocation',
		pid > 0 && afterClaim.peakMiB - beforeClaim.peakMiB < 64 && afterClaim.rssMiB - beforeClaim.rssMiB < 64,
		json({ beforeClaim, afterClaim }));

	// A file read again after it changed on disk gives its new bytes, not the web view's copy.
	const changing = join(folder, 'changing.bin');
	writeFileSync(changing, pattern(2000));
	const read = `const r = await fetch('voxquill-asset://localhost' + args[0].split('/').map(encodeURIComponent).join('/'));
		return [...new Uint8Array(await r.arrayBuffer())].slice(0, 4).join();`;
	await pickFolder(client.call, folder);
	await run(`await window.__VOXQUILL_IPC__.post({ cmd: 'plugin:asset-scope|declare_folder', args: { path: args[0] } });`, [folder]);
	const before = await run(read, [changing]);
	writeFileSync(changing, Buffer.alloc(2000, 9));
	const after = await run(read, [changing]);
	check('a file rewritten on disk is read anew', before.value === '0,7,14,21' && after.value === '9,9,9,9', json({ before, after }));

	// An id posted from main is worth nothing in the overlay.
	const fresh = await run(`${helpers} return (await upload(pattern(100))).id;`);
	const mainHandle = await wd('GET', `/session/${session}/window`);
	let overlayHandle = null;
	for (const handle of await wd('GET', `/session/${session}/window/handles`)) {
		await wd('POST', `/session/${session}/window`, { handle });
		if ((await sync('return window.__VOXQUILL_IPC__ && window.__VOXQUILL_IPC__.label')) === 'overlay') overlayHandle = handle;
	}
	check('the overlay window is reachable', overlayHandle !== null);
	if (overlayHandle) {
		await wd('POST', `/session/${session}/window`, { handle: overlayHandle });
		await waitFor('the overlay page', async () => (await sync('return document.readyState')) === 'complete');
		const stolen = await run(`${helpers}
			return await callNaming('transcribe_audio_whisper', { audioData: { [UPLOAD]: args[0] }, modelPath: '/none' });`,
			[fresh.value]);
		check("another window's upload id does not resolve", stolen.value?.ok === false &&
			/no upload .* for this window/.test(String(stolen.value?.value)), json(stolen));
		await wd('POST', `/session/${session}/window`, { handle: mainHandle });
		const owner = join(folder, 'owner.bin');
		const back = await run(`${helpers}
			return await callNaming('plugin:fs|write_file', { path: args[0], data: { [UPLOAD]: args[1] } });`, [owner, fresh.value]);
		let kept = false;
		try { kept = Buffer.compare(readFileSync(owner), pattern(100)) === 0; } catch {}
		check('it stays for the window that posted it', back.value?.ok === true && kept, json(back));
	}
} catch (e) {
	check('the suite ran to its end', false, String(e.stack || e));
}
process.exit(checks.failures ? 1 : 0);
