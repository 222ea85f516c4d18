// Drives the real program through WebKitWebDriver (started by app.sh) and checks what the pages
// see: the interface loaded in "main", calls and refusals per window, assets, events and
// navigation. Prints one line per check; exits 1 when any check fails.
//
//   node app_driver.mjs <driver url> <program> <result file>
import { writeFileSync } from 'node:fs';
import { checker, driver, waitFor } from './support/webdriver.mjs';
import { pickFolder } from './support/pick_folder.mjs';

const [driverUrl, program, resultFile] = process.argv.slice(2);
const results = {};
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { wd, sync, run, call } = client;
let session;

try {
	const started = Date.now();
	session = await client.open(program);

	// --- main: the interface is loaded -----------------------------------------------------------
	const loaded = await client.interfaceLoaded();
	results.firstRenderMs = Date.now() - started;
	const mainHandle = await wd('GET', `/session/${session}/window`);
	check('main runs the interface', loaded.label === 'main', JSON.stringify(loaded));
	check('main document title is "VoxQuill"', loaded.title === 'VoxQuill', loaded.title);
	check('pages come from the app origin', loaded.origin === 'voxquill://localhost', loaded.origin);

	// --- calls from main -----------------------------------------------------------------------
	const unknown = await call('no_such_command');
	check('unknown command rejected with "Command X not found"',
		unknown.ok === false && unknown.error === 'Command no_such_command not found', JSON.stringify(unknown));
	const caseMismatch = await call('Get_current_recording_id');
	check('command names match exactly', caseMismatch.ok === false &&
		caseMismatch.error === 'Command Get_current_recording_id not found', JSON.stringify(caseMismatch));
	const version = await call('plugin:app|version');
	check('main may call app.version', version.ok === true && version.value === '0.1.0', JSON.stringify(version));
	const focusSelf = await call('plugin:window|set_focus');
	check('main may not focus itself (window.set_focus)', focusSelf.ok === false &&
		/not allowed/.test(focusSelf.error), JSON.stringify(focusSelf));
	const visible = await call('plugin:window|is_visible', { label: 'overlay' });
	check('overlay starts hidden (window.is_visible)', visible.ok === true && visible.value === false, JSON.stringify(visible));
	const appCommandFromMain = await call('get_current_recording_id');

	// --- events: values arrive as arguments, never as script text ------------------------------
	const echoed = await run(`
		const tricky = { text: "</script>'\\"\\\`\${x}\\u2028\u00e9", n: 1.5, list: [null, true], nested: { z: 1, a: 2 } };
		const ipc = window.__VOXQUILL_IPC__;
		const id = (await ipc.post({ cmd: 'plugin:event|listen', args: { event: 'e2e-ping' } })).value;
		const got = new Promise((resolve) => ipc.on('e2e-ping', id, (e) => resolve(e.payload)));
		await ipc.post({ cmd: 'plugin:event|emit', args: { event: 'e2e-ping', payload: tricky } });
		const payload = await Promise.race([got, new Promise((r) => setTimeout(() => r('no event'), 5000))]);
		return { same: JSON.stringify(payload) === JSON.stringify(tricky), payload };`);
	check('an emitted event reaches its listener with its payload intact (and key order)',
		echoed.value?.same === true, JSON.stringify(echoed));

	// --- binary values cross as bytes ----------------------------------------------------------
	const bytes = await run(`
		const ipc = window.__VOXQUILL_IPC__;
		const id = (await ipc.post({ cmd: 'plugin:event|listen', args: { event: 'e2e-bytes' } })).value;
		const got = new Promise((resolve) => ipc.on('e2e-bytes', id, (e) => resolve(e.payload)));
		const view = new Uint8Array([9, 1, 2, 3, 9]).subarray(1, 4);
		await ipc.post({ cmd: 'plugin:event|emit', args: { event: 'e2e-bytes',
			payload: { view, buffer: new Uint8Array([4, 5]).buffer, numbers: [6, 7] } } });
		const p = await Promise.race([got, new Promise((r) => setTimeout(() => r(null), 5000))]);
		const list = (b) => (b instanceof Uint8Array ? [...b].join() : 'not bytes: ' + JSON.stringify(b));
		return p && { view: list(p.view), buffer: list(p.buffer), numbers: Array.isArray(p.numbers) ? p.numbers.join() : p.numbers };`);
	check('binary values cross as bytes (view, ArrayBuffer) and number arrays stay arrays',
		bytes.value?.view === '1,2,3' && bytes.value?.buffer === '4,5' && bytes.value?.numbers === '6,7',
		JSON.stringify(bytes));

	// --- assets ----------------------------------------------------------------------------------
	const assets = await run(`
		const index = await (await fetch('/')).text();
		const route = await fetch('/settings/recording');
		const routeText = await route.text();
		const stamp = await fetch('/_app/version.json');
		const module = document.querySelector('link[rel=modulepreload]');
		const js = module ? await fetch(module.getAttribute('href')) : null;
		return {
			routeIsIndex: routeText === index && index.includes('<title>VoxQuill</title>'),
			routeType: route.headers.get('content-type'),
			stampType: stamp.headers.get('content-type'),
			stamp: await stamp.json(),
			moduleType: js && js.headers.get('content-type'),
			themeScript: index.includes('mode-watcher-mode'),
		};`);
	const a = assets.value || {};
	check('"/settings/recording" serves index.html', a.routeIsIndex === true && /^text\/html/.test(a.routeType), JSON.stringify(assets));
	check('"/_app/version.json" serves the build stamp', /^application\/json/.test(a.stampType) &&
		typeof a.stamp?.version === 'string' && /^\d+$/.test(a.stamp.version), JSON.stringify(a.stamp));
	check('module scripts are text/javascript', a.moduleType === 'text/javascript', a.moduleType);
	check('index.html carries the theme script', a.themeScript === true);

	// --- local files (recordings) with Range requests ------------------------------------------
	const file = process.env.VOXQUILL_E2E_FILE;
	if (file) {
		// Outside the data folder the scheme serves only the one folder main declares, as the
		// interface does for a recordings folder the user picked.
		await pickFolder(call, file.slice(0, file.lastIndexOf('/')));
		const local = await run(`
			await window.__VOXQUILL_IPC__.post({ cmd: 'plugin:asset-scope|declare_folder',
				args: { path: args[0].slice(0, args[0].lastIndexOf('/')) } });
			const url = 'voxquill-asset://localhost' + args[0].split('/').map(encodeURIComponent).join('/');
			const whole = await fetch(url);
			const wholeBytes = new Uint8Array(await whole.arrayBuffer());
			const part = await fetch(url, { headers: { Range: 'bytes=2-4' } });
			const partBytes = new Uint8Array(await part.arrayBuffer());
			const past = await fetch(url, { headers: { Range: 'bytes=100-' } });
			const missing = await fetch(url + '.missing');
			return { whole: whole.status, wholeLength: wholeBytes.length, type: whole.headers.get('content-type'),
				part: part.status, partBytes: [...partBytes].join(), range: part.headers.get('content-range'),
				past: past.status, missing: missing.status };`, [file]);
		const l = local.value || {};
		check('a local file is served whole', l.whole === 200 && l.wholeLength === 10 && l.type === 'audio/wav', JSON.stringify(local));
		check('a Range request gets 206 with its bytes', l.part === 206 && l.partBytes === '2,3,4' && l.range === 'bytes 2-4/10', JSON.stringify(l));
		check('a range past the end gets 416, a missing file 404', l.past === 416 && l.missing === 404, JSON.stringify(l));
	}

	// --- overlay ---------------------------------------------------------------------------------
	const handles = await wd('GET', `/session/${session}/window/handles`);
	let overlayHandle = null;
	for (const handle of handles) {
		await wd('POST', `/session/${session}/window`, { handle });
		const label = await sync('return window.__VOXQUILL_IPC__ && window.__VOXQUILL_IPC__.label');
		if (label === 'overlay') overlayHandle = handle;
	}
	check('the overlay window is reachable', overlayHandle !== null, `${handles.length} handles`);
	if (overlayHandle) {
		await wd('POST', `/session/${session}/window`, { handle: overlayHandle });
		await waitFor('the overlay page', async () => (await sync('return document.readyState')) === 'complete');
		const listen = await call('plugin:event|listen', { event: 'fn-key-down' });
		check('overlay may not subscribe to events', listen.ok === false &&
			listen.error === 'event.listen not allowed on window "overlay"', JSON.stringify(listen));
		const read = await call('plugin:clipboard-manager|read_text');
		check('overlay plugin calls are refused', read.ok === false && /not allowed/.test(read.error), JSON.stringify(read));
		const appCommand = await call('get_current_recording_id');
		check('overlay application command reaches the dispatcher as main\'s does',
			JSON.stringify(appCommand) === JSON.stringify(appCommandFromMain) &&
				!/not allowed/.test(String(appCommand.error ?? '')),
			JSON.stringify(appCommand));
		const unknownHere = await call('no_such_command');
		check('overlay unknown command rejected the same way', unknownHere.error === 'Command no_such_command not found');
		await wd('POST', `/session/${session}/window`, { handle: mainHandle });
	}

	// --- a window the interface creates: transform-clipboard -----------------------------------
	const outside = await call('plugin:webview|create_webview_window', { options: { label: 'elsewhere', url: 'https://example.invalid/' } });
	check('a window on another origin is refused', outside.ok === false, JSON.stringify(outside));
	const createdPicker = await call('plugin:webview|create_webview_window', {
		options: { label: 'transform-clipboard', url: '/transform-clipboard', title: 'Transform', width: 300, height: 200 }
	});
	check('main creates the transform-clipboard window', createdPicker.ok === true, JSON.stringify(createdPicker));
	const pickerHandle = await waitFor('the transform-clipboard window', async () => {
		for (const handle of await wd('GET', `/session/${session}/window/handles`)) {
			await wd('POST', `/session/${session}/window`, { handle });
			const label = await sync('return window.__VOXQUILL_IPC__ && document.readyState === "complete" ? window.__VOXQUILL_IPC__.label : null');
			if (label === 'transform-clipboard') return handle;
		}
		return null;
	}, 15_000).catch((e) => (check('the transform-clipboard window is reachable', false, String(e)), null));
	if (pickerHandle) {
		await wd('POST', `/session/${session}/window`, { handle: pickerHandle });
		const path = await sync('return location.pathname');
		check('transform-clipboard opens on its route', path === '/transform-clipboard', path);
		const clip = await call('plugin:clipboard-manager|write_text', { text: 'h\u00e9llo' });
		const clipRead = await call('plugin:clipboard-manager|read_text');
		check('transform-clipboard reads and writes the clipboard', clip.ok === true && clipRead.value === 'h\u00e9llo',
			JSON.stringify([clip, clipRead]));
		const focus = await call('plugin:window|set_focus');
		check('transform-clipboard may focus itself', focus.ok === true, JSON.stringify(focus));
		const http = await call('plugin:http|fetch', { url: 'http://127.0.0.1:9/' });
		check('transform-clipboard HTTP calls reach the plugin', !/not allowed/.test(String(http.error ?? '')), JSON.stringify(http));
		const listen = await call('plugin:event|listen', { event: 'transform-clipboard-open-combobox' });
		check('transform-clipboard may listen to events', listen.ok === true, JSON.stringify(listen));
		const closed = await call('plugin:webview|webview_close', { label: 'transform-clipboard' });
		check('main-only operations are refused to transform-clipboard', closed.ok === false, JSON.stringify(closed));
		await wd('POST', `/session/${session}/window`, { handle: mainHandle });
		const closedByMain = await call('plugin:webview|webview_close', { label: 'transform-clipboard' });
		check('main closes the transform-clipboard window', closedByMain.ok === true, JSON.stringify(closedByMain));
	}

	// --- navigation stays on the app origin ----------------------------------------------------
	await sync("setTimeout(() => { location.href = 'https://example.invalid/'; }, 0); return null;");
	await new Promise((r) => setTimeout(r, 1500));
	const after = await sync('return location.origin');
	check('the web view does not navigate away from the app origin', after === 'voxquill://localhost', after);
} catch (e) {
	check('driving the program', false, e.stack || String(e));
} finally {
	writeFileSync(resultFile, JSON.stringify({ failures: checks.failures, ...results, session }));
}
process.exit(checks.failures ? 1 : 0);
