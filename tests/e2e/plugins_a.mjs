// Drives the real program through WebKitWebDriver (started by plugins_a.sh): the file, path,
// dialog, opener, OS, process, launch-at-login, macOS-permission and updater plugins called from
// the page's bridge as the interface calls them. Prints one line per check; exits 1 on failure.
//
//   node plugins_a.mjs <driver url> <program> checks|dialog-and-exit <result file>
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, program, mode, resultFile] = process.argv.slice(2);
const work = process.env.VOXQUILL_E2E_WORK;
const results = {};
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { wd, sync, run, call } = client;
const ok = (r) => r && r.ok === true;
const refused = (r) => r && r.ok === false && /not allowed/.test(String(r.error));
const show = (r) => JSON.stringify(r);

// One call of each plugin that "main" holds and the other windows do not (or do).
const probes = {
	fs: ['plugin:fs|exists', { path: '/' }],
	path: ['plugin:path|join', { paths: ['/a', 'b'] }],
	dialog: ['plugin:dialog|open', { options: {} }],
	opener: ['plugin:opener|open_url', { url: 'https://example.invalid/probe' }],
	os: ['plugin:os|platform', {}],
	process: ['plugin:process|exit', { code: 0 }],
	autostart: ['plugin:autostart|is_enabled', {}],
	'macos-permissions': ['plugin:macos-permissions|check_accessibility_permission', {}],
	updater: ['plugin:updater|check', {}]
};

const windowWithLabel = (session, label) => client.windowWithLabel(session, label);

async function mainChecks(session) {
	const mainHandle = await wd('GET', `/session/${session}/window`);
	const stat = await call('plugin:fs|read_text_file', { path: '/proc/self/stat' });
	results.pid = Number(String(stat.value ?? '').split(' ')[0]);

	// os: what the interface reads to pick the Control/Alt defaults and skip the macOS checks.
	const os = {};
	for (const op of ['platform', 'os_type', 'family', 'arch', 'version', 'locale', 'exe_extension'])
		os[op] = await call(`plugin:os|${op}`);
	check('os reports linux', os.platform.value === 'linux' && os.os_type.value === 'linux' && os.family.value === 'unix', show(os));
	check('os answers arch, version, locale and exe_extension',
		ok(os.arch) && typeof os.version.value === 'string' && os.version.value.length > 0 && ok(os.locale) &&
			os.exe_extension.value === '', show(os));

	const perms = [await call('plugin:macos-permissions|check_accessibility_permission'),
		await call('plugin:macos-permissions|request_microphone_permission')];
	check('macos-permissions grant everything here', perms.every((r) => r.value === true), show(perms));

	// path and fs: the recordings folder as the interface builds it.
	const appData = await call('plugin:path|resolve_directory', { directory: 14 });
	check('path.resolve_directory(AppData) is the XDG data folder of the app',
		appData.value === `${process.env.XDG_DATA_HOME}/com.voxquill.app`, show(appData));
	const folder = (await call('plugin:path|join', { paths: [appData.value, 'recordings'] })).value;
	const base = await call('plugin:path|basename', { path: `${folder}/abc.md`, ext: '.md' });
	check('path.join and basename', folder === `${appData.value}/recordings` && base.value === 'abc', show([folder, base]));
	const made = await call('plugin:fs|mkdir', { path: folder, options: { recursive: true } });
	const wrote = await run(`
		const ipc = window.__VOXQUILL_IPC__;
		const bytes = new Uint8Array(256).map((_, i) => i);
		const w = await ipc.post({ cmd: 'plugin:fs|write_file', args: { path: args[0] + '/abc.wav', data: bytes } });
		const t = await ipc.post({ cmd: 'plugin:fs|write_file', args: { path: args[0] + '/abc.md',
			data: new TextEncoder().encode('---\\nid: abc\\n---\\nHell\\u00f6\\n') } });
		const r = await ipc.post({ cmd: 'plugin:fs|read_file', args: { path: args[0] + '/abc.wav' } });
		const same = r.ok && r.value instanceof Uint8Array && r.value.length === 256 && r.value.every((b, i) => b === i);
		return { w, t, same };`, [folder]);
	check('fs.write_file and read_file carry bytes unchanged', ok(made) && wrote.value?.w.ok && wrote.value?.same === true, show([made, wrote]));
	const text = await call('plugin:fs|read_text_file', { path: `${folder}/abc.md` });
	check('fs.read_text_file reads UTF-8 text', text.value === '---\nid: abc\n---\nHell\u00f6\n', show(text));
	const listed = await call('plugin:fs|read_dir', { path: folder });
	const sorted = (o) => JSON.stringify(o, Object.keys(o).sort());
	const kinds = ({ name, isDirectory, isFile, isSymlink }) => sorted({ name, isDirectory, isFile, isSymlink });
	check('fs.read_dir lists entries with their kinds', show((listed.value ?? []).map(kinds)) === show([
		{ name: 'abc.md', isDirectory: false, isFile: true, isSymlink: false },
		{ name: 'abc.wav', isDirectory: false, isFile: true, isSymlink: false }].map(sorted)), show(listed));
	check('fs.read_dir gives each entry its size and time', listed.value?.[1]?.size === 256 &&
		Number.isInteger(listed.value?.[0]?.mtime) && Math.abs(listed.value[0].mtime - Date.now()) < 600_000, show(listed));
	const st = await call('plugin:fs|stat', { path: `${folder}/abc.wav` });
	check('fs.stat gives the size', st.value?.size === 256 && st.value?.isFile === true, show(st));
	const removed = await call('plugin:fs|remove', { path: `${folder}/abc.md` });
	const gone = await call('plugin:fs|exists', { path: `${folder}/abc.md` });
	check('fs.remove then exists is false', ok(removed) && gone.value === false, show([removed, gone]));
	const missing = await call('plugin:fs|read_dir', { path: `${folder}/nope` });
	check('fs errors name the path and the reason', missing.ok === false && /No such file or directory/.test(missing.error), show(missing));
	const unavailable = await call('plugin:fs|rename', { oldPath: 'a', newPath: 'b' });
	check('an operation nothing needs says so', unavailable.error === 'fs.rename is not available on this platform', show(unavailable));

	// dialog: answered through the test hook; the recording download flow writes the chosen path.
	const save = await call('plugin:dialog|save', { options: { filters: [{ name: 'corvane_recording_abc', extensions: ['wav'] }] } });
	const written = await call('plugin:fs|write_file', { path: save.value, data: [82, 73, 70, 70] });
	const calls = readFileSync(`${work}/dialog.json.calls`, 'utf8').trim().split('\n').map((l) => JSON.parse(l));
	check('dialog.save answers the scripted path with the filters the page sent',
		save.value === `${work}/saved.wav` && ok(written) && readFileSync(`${work}/saved.wav`, 'latin1') === 'RIFF' &&
			show(calls[0]) === show({ operation: 'save', options: { filters: [{ name: 'corvane_recording_abc', extensions: ['wav'] }] } }),
		show([save, written, calls]));
	const open = await call('plugin:dialog|open', { options: { directory: true, title: 'Select Whisper Directory' } });
	check('dialog.open answers the scripted folder', open.value === `${work}/models`, show(open));

	// opener: handed to the default handlers of the suite.
	const url = await call('plugin:opener|open_url', { url: 'https://example.invalid/ffmpeg' });
	const pathOpened = await call('plugin:opener|open_path', { path: folder });
	const notWeb = await call('plugin:opener|open_url', { url: 'file:///etc/passwd' });
	const log = await waitFor('the handlers', async () => {
		const f = process.env.VOXQUILL_E2E_OPENED;
		const t = existsSync(f) ? readFileSync(f, 'utf8') : '';
		return t.split('\n').length > 2 ? t : null;
	}, 10_000).catch(() => '');
	check('opener opens web addresses and folders with the default handlers',
		ok(url) && ok(pathOpened) && log === `https://example.invalid/ffmpeg\n${folder}\n`, show([url, pathOpened, log]));
	check('opener refuses other schemes', notWeb.ok === false && /only http, https and mailto/.test(notWeb.error), show(notWeb));

	// autostart: an XDG autostart entry.
	const entry = `${process.env.XDG_CONFIG_HOME}/autostart/com.voxquill.app.desktop`;
	const before = await call('plugin:autostart|is_enabled');
	const enabled = await call('plugin:autostart|enable');
	const during = await call('plugin:autostart|is_enabled');
	const execLine = existsSync(entry) ? readFileSync(entry, 'utf8').split('\n').find((l) => l.startsWith('Exec=')) : '';
	const disabled = await call('plugin:autostart|disable');
	const after = await call('plugin:autostart|is_enabled');
	check('autostart enables and disables an XDG autostart entry that runs the program',
		before.value === false && ok(enabled) && during.value === true && execLine === `Exec=${program}` &&
			ok(disabled) && after.value === false && !existsSync(entry), show([before, enabled, during, execLine, disabled, after]));

	// updater: the endpoint cannot be reached from here, which is the ordinary "no update".
	const update = await call('plugin:updater|check');
	check('updater.check offline answers no update', update.ok === true && update.value === null, show(update));

	// overlay: every one of these plugins is refused.
	const overlay = await windowWithLabel(session, 'overlay');
	for (const [plugin, [cmd, args]] of Object.entries(probes)) {
		const r = await call(cmd, args);
		check(`overlay is refused ${plugin}`, refused(r), show(r));
	}

	// transform-clipboard: reads files and paths, nothing of the main-only plugins.
	await wd('POST', `/session/${session}/window`, { handle: mainHandle });
	const created = await call('plugin:webview|create_webview_window', {
		options: { label: 'transform-clipboard', url: '/transform-clipboard', title: 'Transform', width: 300, height: 200 }
	});
	check('main creates the transform-clipboard window', ok(created), show(created));
	await windowWithLabel(session, 'transform-clipboard');
	for (const plugin of ['fs', 'path']) {
		const r = await call(...probes[plugin]);
		check(`transform-clipboard may call ${plugin}`, ok(r), show(r));
	}
	const write = await call('plugin:fs|write_file', { path: `${work}/tc`, data: [1] });
	check('transform-clipboard may not write files', refused(write), show(write));
	for (const plugin of ['dialog', 'opener', 'os', 'process', 'autostart', 'macos-permissions', 'updater']) {
		const r = await call(...probes[plugin]);
		check(`transform-clipboard is refused ${plugin}`, refused(r), show(r));
	}
	await wd('POST', `/session/${session}/window`, { handle: mainHandle });
	await call('plugin:webview|webview_close', { label: 'transform-clipboard' });
	void overlay;

	// Last: restart (the suite checks that a new instance follows this one).
	// The answer may not make it out before the program ends; the suite checks what happened.
	const restart = await call('plugin:process|restart').catch(() => ({ ok: true, value: 'ended first' }));
	check('process.restart is accepted', ok(restart), show(restart));
}

async function dialogAndExit() {
	const chosen = run(`return await window.__VOXQUILL_IPC__.post({ cmd: 'plugin:dialog|open',
		args: { options: { directory: true, title: 'Select Recording Output Folder' } } });`).catch((e) => ({ error: String(e) }));
	const shown = await waitFor('the folder dialog on screen', async () => {
		try {
			const info = execFileSync('xwininfo', ['-name', 'Select Recording Output Folder'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
			return /IsViewable/.test(info) ? info : null;
		} catch {
			return null;
		}
	}, 15_000).catch(() => '');
	check('dialog.open shows the system folder chooser with its title', /IsViewable/.test(shown), shown.split('\n')[1] ?? '');
	await new Promise((r) => setTimeout(r, 1000));
	execFileSync('import', ['-window', 'root', process.env.VOXQUILL_E2E_SHOT]);
	// Escape closes the dialog: the page's call answers null (cancelled).
	const xid = (shown.match(/Window id: (0x[0-9a-f]+)/) ?? [])[1];
	if (xid) execFileSync('/usr/bin/python3', [new URL('./support/xtest_key.py', import.meta.url).pathname, xid, 'Escape']);
	const answer = await Promise.race([chosen, new Promise((r) => setTimeout(() => r({ error: 'no answer in 10 s' }), 10_000))]);
	check('a cancelled dialog answers null', answer?.value?.ok === true && answer.value.value === null, show(answer));
	// The window's own call path, as the tray's quit item uses it; the page goes with the process.
	await Promise.race([call('plugin:process|exit', { code: 0 }), new Promise((r) => setTimeout(r, 3000))]).catch(() => null);
}

let session;
try {
	session = await client.open(program);
	await client.interfaceLoaded();
	if (mode === 'checks') await mainChecks(session);
	else await dialogAndExit();
} catch (e) {
	check('driving the program', false, e.stack || String(e));
} finally {
	if (session) await wd('DELETE', `/session/${session}`).catch(() => null);
	writeFileSync(resultFile, JSON.stringify({ failures: checks.failures, ...results, session }));
}
process.exit(checks.failures ? 1 : 0);
