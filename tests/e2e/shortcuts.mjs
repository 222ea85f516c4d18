// Drives the real program's main window through WebKitWebDriver (started by shortcuts.sh) while
// XTest presses the system-wide shortcuts, and checks what the recorder really did: its state as
// the native side reports it, and the recordings the store gained.
//
//   node shortcuts.mjs <driver url> <program> <keys script> <screenshot prefix> <result file>
import { execFile, execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, program, keysScript, shotPrefix, resultFile] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { call, run, sync } = client;
const json = (v) => JSON.stringify(v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The chord pressed as a person would: keys down in order, held, released in reverse. */
const press = (chord, holdSeconds = 0.05, repeats = 0, xid = '0') =>
	new Promise((resolve, reject) =>
		execFile('/usr/bin/python3', [keysScript, xid, chord, 'tap', String(Math.round(holdSeconds * 1000)), String(repeats)], { timeout: 30_000 }, (e) =>
			e ? reject(e) : resolve()
		)
	);

/** The recorder as the page asks the native side, and how many recordings the store holds. */
const recorder = async () => {
	const r = await run(`
		const a = window.__VOXQUILL_AUTOMATION__;
		const state = await a.recorder.getRecorderState.fetch();
		const id = await window.__VOXQUILL_IPC__.post({ cmd: 'get_current_recording_id', args: {} });
		return { state: state.data ?? state.error, recordingId: id.ok ? id.value : id.error, count: a.recordings.sorted.length };`);
	return r.value ?? r;
};

/** Holds a chord with key repeat while sampling the recorder; answers the samples and what followed. */
async function holdAndWatch(chord, xid = '0') {
	const before = await recorder();
	const samples = [];
	const held = press(chord, 3, 6, xid);
	const end = Date.now() + 2800;
	while (Date.now() < end) {
		samples.push((await recorder()).state);
		await sleep(150);
	}
	await held;
	const released = await waitFor(`the ${chord} recording stopped on release`, async () => {
		const r = await recorder();
		return r.state === 'IDLE' && r.count > before.count ? r : null;
	}, 20_000).catch((e) => ({ error: String(e) }));
	await sleep(1500);
	const after = await recorder();
	// One start: once recording, it stays so for the rest of the hold; one stop: one recording more.
	const first = samples.indexOf('RECORDING');
	const steady = first >= 0 && samples.slice(first).every((s) => s === 'RECORDING');
	const ok = steady && !released.error && after.count === before.count + 1 && after.state === 'IDLE';
	return { ok, detail: json({ before, samples, released, after }) };
}

// A reload, waited for until the new document has replaced the old one.
async function reload() {
	await sync('window.__beforeReload = true; location.reload(); return true;');
	await waitFor('the reloaded page', async () => (await sync('return !window.__beforeReload && document.readyState === "complete";')) || null, 15_000);
	await client.interfaceLoaded();
}

try {
	await client.open(program);
	await client.interfaceLoaded();

	const registered = await waitFor('the start-up registering the global shortcuts', async () => {
		const toggle = await call('plugin:global-shortcut|is_registered', { shortcut: 'Control+Shift+F8' });
		const ptt = await call('plugin:global-shortcut|is_registered', { shortcut: 'Alt+Shift+D' });
		return toggle.value === true && ptt.value === true ? { toggle, ptt } : null;
	}, 30_000).catch((e) => ({ error: String(e) }));
	check('start-up registers the Linux default global shortcuts (Control+Shift+F8, Alt+Shift+D)', !registered.error, json(registered));

	// Record from the daemon's steady sine source.
	await run(`window.__VOXQUILL_AUTOMATION__.deviceConfig.set('recording.native.deviceId', args[0]); return true;`, [
		process.env.VOXQUILL_TEST_PULSE_SINE_NAME
	]);
	const idle = await recorder();

	// --- the toggle ---------------------------------------------------------------------------
	await press('Control_L+Shift_L+F8');
	const started = await waitFor('a recording after Control+Shift+F8', async () => {
		const r = await recorder();
		return r.state === 'RECORDING' && r.recordingId ? r : null;
	}, 20_000).catch((e) => ({ error: String(e) }));
	await sleep(800);
	await press('Control_L+Shift_L+F8');
	const stopped = await waitFor('the recording stopped by the second press', async () => {
		const r = await recorder();
		return r.state === 'IDLE' && r.count === idle.count + 1 ? r : null;
	}, 20_000).catch((e) => ({ error: String(e) }));
	check('Control+Shift+F8 through XTest starts a real recording and a second press stops it into the store',
		idle.state === 'IDLE' && !started.error && !stopped.error, json({ idle, started, stopped }));

	// --- push to talk, held with key repeat: system-wide, then in the focused window ---------------
	const global = await holdAndWatch('Alt_L+Shift_L+d');
	check('held push-to-talk (Alt+Shift+D, key repeat) records while held and stops once on release', global.ok, global.detail);

	// The program's window: the one top-level window of the display this size.
	const tree = execFileSync('xwininfo', ['-root', '-children'], { encoding: 'utf8' });
	const xid = (tree.split('\n').find((l) => /\b500x850\+/.test(l)) ?? '').trim().split(/\s+/)[0];
	const local = await holdAndWatch('p', xid);
	check('held local push-to-talk ("p" in the focused window, key repeat) records while held and stops once on release',
		local.ok, local.detail);

	// --- the settings pages, as the user sees them -----------------------------------------------
	const at = await sync('return { x: window.screenX, y: window.screenY };');
	for (const kind of ['local', 'global']) {
		const shown = await run(`
			await window.goto('/settings/shortcuts/${kind}');
			const end = Date.now() + 5000;
			while (Date.now() < end) {
				const rows = document.querySelectorAll('table.shortcuts tbody tr').length;
				if (rows === 10) return { rows, title: document.title, scrollWidth: document.documentElement.scrollWidth,
					toggle: document.querySelector('[data-testid=shortcut-toggleManualRecording]').innerText };
				await new Promise((r) => setTimeout(r, 100));
			}
			return { timedOut: document.body.innerText.slice(0, 300) };`);
		const s = shown.value ?? shown;
		const expected = kind === 'local' ? /Not set/ : /Ctrl \+ Shift \+ F8/;
		check(`the ${kind} shortcut page lists the ten commands within 500 px, the toggle shown as stored`,
			s.rows === 10 && s.scrollWidth <= 500 && expected.test(s.toggle ?? ''), json(s));
		// The recordings' notifications would cover the table in the picture.
		await sync(`document.querySelectorAll('[data-sonner-toast] [data-close-button]').forEach((b) => b.click()); return true;`);
		await sleep(500);
		const file = `${shotPrefix}-${kind}-500x850.png`;
		execFileSync('import', ['-window', 'root', '-crop', `500x850+${at.x}+${at.y}`, '+repage', file], { timeout: 30_000 });
		console.log(`     screenshot: ${file}`);
	}

	// --- a global shortcut recorded on the settings page, then used --------------------------------
	const opened = await run(`
		[...document.querySelectorAll('[data-testid=shortcut-startManualRecording] button')].find((b) => b.textContent.includes('Add')).click();
		const end = Date.now() + 5000;
		while (Date.now() < end) {
			if (document.body.innerText.includes('Press key combination')) return true;
			await new Promise((r) => setTimeout(r, 100));
		}
		return false;`);
	check('"+ Add" opens the popover with the recorder listening', opened.value === true, json(opened));
	await sleep(300);
	const popoverShot = `${shotPrefix}-recording-500x850.png`;
	execFileSync('import', ['-window', 'root', '-crop', `500x850+${at.x}+${at.y}`, '+repage', popoverShot], { timeout: 30_000 });
	console.log(`     screenshot: ${popoverShot}`);
	await press('Control_L+Shift_L+k', 0.1, 0, xid);
	const recorded = await waitFor('the recorded shortcut stored and registered', async () => {
		const stored = (await run(`return window.__VOXQUILL_AUTOMATION__.deviceConfig.get('shortcuts.global.startManualRecording');`)).value;
		const held = await call('plugin:global-shortcut|is_registered', { shortcut: 'Control+Shift+K' });
		return stored === 'Control+Shift+K' && held.value === true ? { stored } : null;
	}, 10_000).catch((e) => ({ error: String(e), xid }));
	const base = await recorder();
	await press('Control_L+Shift_L+k');
	const viaRecorded = await waitFor('a recording from the recorded shortcut', async () => {
		const r = await recorder();
		return r.state === 'RECORDING' ? r : null;
	}, 20_000).catch((e) => ({ error: String(e) }));
	await run('await window.commands.stopManualRecording(); return true;');
	check('Control+Shift+K recorded in the global field is stored, registered, and starts a recording',
		!recorded.error && base.state === 'IDLE' && !viaRecorded.error, json({ recorded, base, viaRecorded }));

	// --- a global shortcut typed by hand, as the popover's own example shows ----------------------
	await run(`await window.goto('/settings/shortcuts/local'); await window.goto('/settings/shortcuts/global');
		await new Promise((r) => setTimeout(r, 500)); return true;`);
	const typed = await run(`
		const row = () => document.querySelector('[data-testid=shortcut-toggleVadRecording]');
		const wait = async (find) => { const end = Date.now() + 5000; while (Date.now() < end) { const v = find(); if (v) return v; await new Promise((r) => setTimeout(r, 100)); } return null; };
		[...row().querySelectorAll('button')].find((b) => b.textContent.includes('Add')).click();
		(await wait(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Edit manually'))).click();
		const input = await wait(() => document.querySelector('input[aria-label=Shortcut]'));
		input.value = 'ctrl+shift+j';
		input.dispatchEvent(new Event('input', { bubbles: true }));
		await new Promise((r) => setTimeout(r, 100));
		[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Save').click();
		await wait(() => window.__VOXQUILL_AUTOMATION__.deviceConfig.get('shortcuts.global.toggleVadRecording'));
		return { stored: window.__VOXQUILL_AUTOMATION__.deviceConfig.get('shortcuts.global.toggleVadRecording'),
			toast: document.body.innerText.includes('Global shortcut set to Control+Shift+J') };`);
	const t = typed.value ?? typed;
	const heldJ = await call('plugin:global-shortcut|is_registered', { shortcut: 'Control+Shift+J' });
	const heldShiftJ = await call('plugin:global-shortcut|is_registered', { shortcut: 'Shift+J' });
	check('"ctrl+shift+j" typed in a global field registers and stores Control+Shift+J, not Shift+J',
		t.stored === 'Control+Shift+J' && t.toast === true && heldJ.value === true && heldShiftJ.value === false,
		json({ t, heldJ, heldShiftJ }));

	// --- a stale toggle binding that an older version stored ------------------------------------
	// The plugin keeps its registrations across reloads: start from none, as a fresh launch does.
	await call('plugin:global-shortcut|unregister_all', {});
	await sync(`localStorage.setItem('voxquill.device.shortcuts.global.toggleManualRecording', JSON.stringify('Control+Shift+Return'));
		return true;`);
	await reload();
	const fixed = await waitFor('the default toggle registered in place of the stale one', async () => {
		const f8 = await call('plugin:global-shortcut|is_registered', { shortcut: 'Control+Shift+F8' });
		const stale = await call('plugin:global-shortcut|is_registered', { shortcut: 'Control+Shift+Return' });
		const stored = await sync(`return localStorage.getItem('voxquill.device.shortcuts.global.toggleManualRecording');`);
		return f8.value === true ? { stale: stale.value, stored } : null;
	}, 20_000).catch((e) => ({ error: String(e) }));
	check('a stored Control+Shift+Return toggle is dropped at start-up and Control+Shift+F8 registered at once in its place',
		!fixed.error && fixed.stale === false && fixed.stored === null, json(fixed));
} catch (error) {
	check('the suite ran to its end', false, String(error?.stack ?? error));
} finally {
	writeFileSync(resultFile, json({ session: client.session }));
}
process.exit(checks.failures === 0 ? 0 : 1);
