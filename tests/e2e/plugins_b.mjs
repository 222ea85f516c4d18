// Drives the real program through WebKitWebDriver (started by plugins_b.sh): the page's fetch
// through the http plugin, global shortcuts pressed through XTest, the tray as a tray host reads
// it, and every one of these plugins refused to the overlay. One line per check; exits 1 on any
// failure.
//
//   node plugins_b.mjs <driver url> <program> <source root>
import { endHelpers, helper } from './support/helper.mjs';
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, program, root] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { wd, sync, run, call } = client;

const finished = (child) => new Promise((r) => (child.exitCode !== null ? r() : child.on('exit', r)));

try {
	// The tray host and the web server come first: the program registers its tray as it starts.
	const watcher = helper([`${root}/tests/platform/plugins/tray/sni_watcher.py`, '--timeout', '200']);
	check('the test tray host is up', (await watcher.nextLine()) === 'ready');
	const server = helper([`${root}/tests/platform/http/http_server.py`, '--timeout', '200']);
	const port = Number(await server.nextLine());
	check('the loopback server is up', port > 0, String(port));

	const session = await client.open(program);
	await client.interfaceLoaded();

	// --- http ---------------------------------------------------------------------------------------
	const fetched = await run(`
		const ipc = window.__VOXQUILL_IPC__;
		const invoke = async (cmd, a) => { const r = await ipc.post({ cmd, args: a }); if (!r.ok) throw r.error; return r.value; };
		const out = {};
		const get = async (path, extra = {}) => {
			const rid = await invoke('plugin:http|fetch', { clientConfig: { method: 'POST', url: 'http://127.0.0.1:' + args[0] + path,
				headers: [['X-Test', 'yes']], data: new Uint8Array([104, 0, 105]), ...extra } });
			const head = await invoke('plugin:http|fetch_send', { rid });
			const parts = [];
			for (;;) {
				const piece = await invoke('plugin:http|fetch_read_body', { rid: head.rid });
				parts.push(...piece.subarray(0, piece.length - 1));
				if (piece[piece.length - 1] === 1) break;
			}
			return { head, body: new Uint8Array(parts) };
		};
		const echo = await get('/echo');
		out.echo = { status: echo.head.status, json: JSON.parse(new TextDecoder().decode(echo.body)) };
		const big = await get('/chunked/100000', { method: 'GET', data: null });
		out.big = { length: big.body.length, ok: big.body.every((b, i) => b === i % 251) };
		try { await get('/redirect-file', { method: 'GET', data: null }); out.redirect = 'followed'; } catch (e) { out.redirect = String(e); }
		try { await get('/cut/100000', { method: 'GET', data: null }); out.cut = 'whole'; } catch (e) { out.cut = String(e); }
		return out;`, [port]);
	const f = fetched.value ?? {};
	check('main fetches through the http plugin (method, headers, bytes)', f.echo?.status === 200 &&
		f.echo.json.method === 'POST' && f.echo.json.body === 'h\u0000i' &&
		f.echo.json.headers.some(([k, v]) => k === 'X-Test' && v === 'yes'), JSON.stringify(fetched).slice(0, 400));
	check('a chunked body arrives whole, in order', f.big?.length === 100000 && f.big.ok, JSON.stringify(f.big));
	check('a redirect to file:// is refused', /refused/.test(f.redirect ?? ''), f.redirect);
	check('a body cut short is an error, not a short body', /cut short/.test(f.cut ?? ''), f.cut);

	// --- global shortcuts -----------------------------------------------------------------------------
	await run(`
		const ipc = window.__VOXQUILL_IPC__;
		window.__shortcutEvents = [];
		const id = (await ipc.post({ cmd: 'plugin:event|listen', args: { event: 'e2e-shortcut' } })).value;
		ipc.on('e2e-shortcut', id, (e) => window.__shortcutEvents.push(e.payload));`);
	const registered = await call('plugin:global-shortcut|register', { shortcuts: ['Control+Shift+F6'], handler: 'e2e-shortcut' });
	check('main registers a global shortcut', registered.ok === true, JSON.stringify(registered));
	const isRegistered = await call('plugin:global-shortcut|is_registered', { shortcut: 'Control+Shift+F6' });
	check('is_registered answers true', isRegistered.value === true, JSON.stringify(isRegistered));
	const hold = helper([`${root}/tests/e2e/plugins_b_x11.py`, 'hold', '1.5', '0xffe3', '0xffe1', '0xffc3']);
	await finished(hold);
	await new Promise((r) => setTimeout(r, 300));
	const events = (await sync('return window.__shortcutEvents')) ?? [];
	check('held 1.5 s through XTest: exactly one Pressed then one Released',
		events.length === 2 && events[0].state === 'Pressed' && events[1].state === 'Released' &&
		events[0].shortcut === 'Control+Shift+F6', JSON.stringify(events));

	const other = helper([`${root}/tests/e2e/plugins_b_x11.py`, 'grab', '30', '0x5', '0xffc6']);  // Control+Shift+F9
	check('another client holds Control+Shift+F9', (await other.nextLine()) === 'grabbed');
	const conflict = await call('plugin:global-shortcut|register', { shortcuts: ['Control+Shift+F9'], handler: 'e2e-shortcut' });
	check('a shortcut held by another client is refused with a clear message', conflict.ok === false &&
		/already taken by another application/.test(conflict.error), JSON.stringify(conflict));
	other.kill();
	const invalid = await call('plugin:global-shortcut|register', { shortcuts: ['Control+Nope'], handler: 'e2e-shortcut' });
	check('an invalid accelerator is refused', invalid.ok === false, JSON.stringify(invalid));
	await call('plugin:global-shortcut|unregister_all');
	const after = await call('plugin:global-shortcut|is_registered', { shortcut: 'Control+Shift+F6' });
	check('unregister_all lets go of every shortcut', after.value === false, JSON.stringify(after));

	// --- tray, menu, image ------------------------------------------------------------------------------
	const icon = `${root}/ui/static/favicon-32x32.png`;
	const made = await run(`
		const ipc = window.__VOXQUILL_IPC__;
		const invoke = async (cmd, a) => { const r = await ipc.post({ cmd, args: a }); if (!r.ok) throw r.error; return r.value; };
		const image = await invoke('plugin:image|from_path', { path: args[0] });
		const size = await invoke('plugin:image|size', { rid: image });
		const [stateRid] = await invoke('plugin:menu|new', { kind: 'MenuItem', options: { id: 'state', text: 'State: ⚪ Ready', enabled: false } });
		window.__menuClicks = [];
		const listener = await invoke('plugin:event|listen', { event: 'e2e-menu' });
		ipc.on('e2e-menu', listener, (e) => window.__menuClicks.push(e.payload));
		const [menuRid] = await invoke('plugin:menu|new', { kind: 'Menu', handler: 'e2e-menu', options: { items: [[stateRid, 'MenuItem'],
			{ id: 'open', text: 'Open Test Window', enabled: true }] } });
		const [trayRid, id] = await invoke('plugin:tray|new', { options: { id: 'e2e-plugins-tray', icon: image,
			menu: [menuRid, 'Menu'], tooltip: 'VoxQuill — Ready', showMenuOnLeftClick: false } });
		await invoke('plugin:tray|set_show_menu_on_left_click', { rid: trayRid, onLeft: false });
		window.__tray = { trayRid, stateRid };
		return { size, id };`, [icon]);
	check('main creates a tray with an image and a menu', made.value?.id === 'e2e-plugins-tray' &&
		made.value.size.width === 32, JSON.stringify(made));
	// The program's own tray is there too: only this suite's item is read.
	const readTray = async () => {
		watcher.stdin.write('\n');
		return JSON.parse((await watcher.nextLine()) ?? '[]').filter((i) => i.id === 'e2e-plugins-tray');
	};
	let items = await waitFor('the tray item', async () => { const i = await readTray(); return i.length ? i : null; }, 10_000);
	const menuOf = (item) => item.menu.map((m) => `${m.label}:${m.enabled}`).join('|');
	check('the tray host sees the title (the tooltip text) and the icon',
		items[0].title === 'VoxQuill — Ready' && /favicon-32x32/.test(items[0].iconThemePath + '/' + items[0].icon), JSON.stringify(items));
	check('the tray host sees the menu labels and enabled states',
		menuOf(items[0]) === 'State: ⚪ Ready:false|Open Test Window:true', menuOf(items[0]));
	await run(`
		const ipc = window.__VOXQUILL_IPC__;
		await ipc.post({ cmd: 'plugin:menu|set_text', args: { rid: window.__tray.stateRid, kind: 'MenuItem', text: 'State: 🟢 Listening' } });
		await ipc.post({ cmd: 'plugin:tray|set_tooltip', args: { rid: window.__tray.trayRid, tooltip: 'VoxQuill — Listening' } });
		await ipc.post({ cmd: 'plugin:tray|set_icon', args: { rid: window.__tray.trayRid, icon: args[0] } });`,
		[`${root}/ui/static/favicon-16x16.png`]);
	items = await waitFor('the changed tray', async () => {
		const i = await readTray();
		return i.length && i[0].title === 'VoxQuill — Listening' ? i : null;
	}, 10_000).catch(() => readTray());
	check('after a change the tray host sees the new title, icon and label',
		items[0]?.title === 'VoxQuill — Listening' && /favicon-16x16/.test(items[0].iconThemePath + '/' + items[0].icon) &&
		menuOf(items[0]) === 'State: 🟢 Listening:false|Open Test Window:true', JSON.stringify(items));
	watcher.stdin.write('click Open Test Window\n');
	await watcher.nextLine();
	const clicks = await waitFor('the menu click', async () => {
		const c = await sync('return window.__menuClicks');
		return c && c.length ? c : null;
	}, 10_000).catch(() => []);
	check('a click on a menu item in the tray host reaches the page with the item id',
		clicks.length === 1 && clicks[0].id === 'open', JSON.stringify(clicks));
	const unused = await call('plugin:tray|set_temp_dir_path', { rid: 1, path: '/tmp' });
	check('a granted operation with no use here says so', unused.ok === false && /not available on this platform/.test(unused.error),
		JSON.stringify(unused));

	// --- transform-clipboard: its transformations fetch -------------------------------------------------
	const created = await call('plugin:webview|create_webview_window',
		{ options: { label: 'transform-clipboard', url: '/transform-clipboard', title: 'Transform Clipboard', width: 700, height: 600 } });
	check('main opens the transform-clipboard window', created.ok === true, JSON.stringify(created));
	const byLabel = {};
	await waitFor('the transform-clipboard window', async () => {
		for (const handle of await wd('GET', `/session/${session}/window/handles`)) {
			await wd('POST', `/session/${session}/window`, { handle });
			const label = await sync('return window.__VOXQUILL_IPC__ && window.__VOXQUILL_IPC__.label');
			if (label) byLabel[label] = handle;
		}
		return byLabel['transform-clipboard'];
	}, 15_000).catch(() => null);
	if (byLabel['transform-clipboard']) {
		await wd('POST', `/session/${session}/window`, { handle: byLabel['transform-clipboard'] });
		const tc = await run(`
			const ipc = window.__VOXQUILL_IPC__;
			const rid = (await ipc.post({ cmd: 'plugin:http|fetch', args: { clientConfig: { url: 'http://127.0.0.1:' + args[0] + '/len/5' } } })).value;
			const head = await ipc.post({ cmd: 'plugin:http|fetch_send', args: { rid } });
			const body = await ipc.post({ cmd: 'plugin:http|fetch_read_body', args: { rid } });
			const shortcut = await ipc.post({ cmd: 'plugin:global-shortcut|is_registered', args: { shortcut: 'F8' } });
			return { status: head.value && head.value.status, first: body.value && [...body.value].join(), shortcut };`, [port]);
		check('transform-clipboard may fetch', tc.value?.status === 200 && tc.value.first === '0,1,2,3,4,0', JSON.stringify(tc));
		check('transform-clipboard may not use global shortcuts', tc.value?.shortcut?.ok === false, JSON.stringify(tc.value?.shortcut));
	} else {
		check('the transform-clipboard window is reachable', false);
	}

	// --- overlay: every one of these plugins refused ----------------------------------------------------
	const handles = await wd('GET', `/session/${session}/window/handles`);
	let overlay = null;
	for (const handle of handles) {
		await wd('POST', `/session/${session}/window`, { handle });
		if ((await sync('return window.__VOXQUILL_IPC__ && window.__VOXQUILL_IPC__.label')) === 'overlay') overlay = handle;
	}
	check('the overlay window is reachable', overlay !== null);
	if (overlay) {
		await wd('POST', `/session/${session}/window`, { handle: overlay });
		await waitFor('the overlay page', async () => (await sync('return document.readyState')) === 'complete');
		const refused = {
			'http|fetch': { clientConfig: { url: `http://127.0.0.1:${port}/len/1` } },
			'global-shortcut|is_registered': { shortcut: 'Control+Shift+F8' },
			'global-shortcut|register': { shortcuts: ['Control+Shift+F7'], handler: 'x' },
			'tray|get_by_id': { id: 'voxquill-tray' },
			'menu|new': { kind: 'Menu', options: {} },
			'image|from_path': { path: icon },
			'resources|close': { rid: 1 }
		};
		for (const [op, args] of Object.entries(refused)) {
			const r = await call(`plugin:${op}`, args);
			check(`overlay is refused ${op}`, r.ok === false && /not allowed/.test(r.error), JSON.stringify(r));
		}
	}
	await client.wd('DELETE', `/session/${session}`).catch(() => {});
} catch (error) {
	check('the run completed', false, String(error?.stack ?? error));
} finally {
	endHelpers();
}
process.exit(checks.failures ? 1 : 0);
