// Drives the real program through WebKitWebDriver (started by hardening.sh) with the inputs that
// used to hurt it: a large object posted straight to the message handler, oversized names, lone
// surrogates, and files outside the folders the file scheme serves. Prints one line per check;
// exits 1 on failure.
//
//   node hardening.mjs <driver url> <program>
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, program] = process.argv.slice(2);
const { VOXQUILL_E2E_DATA: data, VOXQUILL_E2E_CHOSEN: chosen, VOXQUILL_E2E_ELSEWHERE: elsewhere } = process.env;
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { wd, sync, run, call } = client;
const show = (r) => JSON.stringify(r)?.slice(0, 400);

// The status and text of a file-scheme fetch of `path` from the current window.
const fetchFile = (path) =>
	run(`const r = await fetch('voxquill-asset://localhost' + args[0]);
		return { status: r.status, text: r.ok ? await r.text() : '' };`, [path]).then((r) => r.value ?? r);
const encode = (path) => path.split('/').map(encodeURIComponent).join('/');

async function callChecks() {
	// Posted raw, a Uint8Array reaches the native side as an object with a key per byte. It is
	// refused at once, and a call posted right behind it is answered. WebKit's own copying of
	// the array holds the page for seconds on a loaded machine, so the page starts the posts on
	// its own and the driver comes back for the outcome.
	const started = Date.now();
	await sync(`setTimeout(() => {
		const handler = window.webkit.messageHandlers.voxquill;
		const big = handler.postMessage(new Uint8Array(1 << 20)).then((v) => ({ answered: v }), (e) => ({ rejected: String(e) }));
		const next = window.__VOXQUILL_IPC__.post({ cmd: 'get_current_recording_id', args: {} });
		Promise.all([big, next]).then(([b, n]) => { window.__hardeningRaw = { big: b, next: n }; });
	}, 0); return true;`);
	const raw = await waitFor('the raw post and the call behind it', () => sync('return window.__hardeningRaw || null'), 180_000);
	console.log(`     the raw post and the call behind it took ${Date.now() - started} ms`);
	const big = raw.big;
	check('a 1 MiB Uint8Array posted raw is refused as no call',
		JSON.stringify(big ?? {}).includes('a call needs its JSON text'), show(raw));
	check('the call posted behind it is answered', raw.next?.ok === true && raw.next.value === null, show(raw));

	const name = 'x'.repeat(5_000_000);
	const missing = await call(name);
	check('a 5 MB command name comes back clipped in "Command … not found"',
		missing?.ok === false && missing.error === `Command ${'x'.repeat(200)}… (5000000 bytes) not found`, show(missing));

	const lone = await call('write_text', { text: 'a\ud800b' });
	check('a lone surrogate is write_text\'s argument error',
		lone?.ok === false && lone.error ===
			'invalid args `text` for command `write_text`: invalid value: string with a lone UTF-16 surrogate, expected valid Unicode text',
		show(lone));
}

async function fileChecks(session) {
	const inside = await fetchFile(encode(`${data}/recordings/probe.txt`));
	check('the file scheme serves a file of the data folder', inside.status === 200 && inside.text === 'inside', show(inside));
	for (const [what, path] of [
		['/etc/hostname', '/etc/hostname'],
		['a file beside the data folder', encode(`${elsewhere}/secret.txt`)],
		['a ".." escape', encode(`${data}/recordings`) + '/..%2F..%2F..%2Felsewhere%2Fsecret.txt'],
		['a link pointing out', encode(`${data}/recordings/link-out.txt`)]
	]) {
		const got = await fetchFile(path);
		check(`the file scheme answers 403 for ${what}`, got.status === 403, show(got));
	}

	const before = await fetchFile(encode(`${chosen}/take.wav`));
	const declared = await call('plugin:asset-scope|declare_folder', { path: chosen });
	const after = await fetchFile(encode(`${chosen}/take.wav`));
	check('the recordings folder main declares is served from then on',
		before.status === 403 && declared?.ok === true && after.status === 200 && after.text === 'chosen', show([before, declared, after]));

	await client.windowWithLabel(session, 'overlay');
	const hostname = await fetchFile('/etc/hostname');
	check('the overlay reading /etc/hostname is refused', hostname.status === 403, show(hostname));
	const widen = await call('plugin:asset-scope|declare_folder', { path: '/' });
	check('the overlay may not declare a folder', widen?.ok === false && /not allowed/.test(widen.error), show(widen));
}

let session;
try {
	session = await client.open(program);
	await client.interfaceLoaded();
	await callChecks();
	await fileChecks(session);
} catch (e) {
	check('driving the program', false, e.stack || String(e));
} finally {
	if (session) await wd('DELETE', `/session/${session}`).catch(() => null);
}
process.exit(checks.failures ? 1 : 0);
