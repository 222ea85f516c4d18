// Drives the real program through WebKitWebDriver (started by main_window.sh) on a 1366 × 768
// screen: the main window's size against the screen, then its life when the user closes it. One
// line per check; exits 1 on any failure.
//
//   node main_window.mjs <driver url> <program wrapper> <program> <source root> <screenshot folder>
//                        <fixtures.json> <result file> <exit status file>
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, existsSync, openSync, readFileSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { endHelpers, helper } from './support/helper.mjs';
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, wrapper, program, root, shots, fixturesFile, resultFile, exitFile] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { wd, sync, run } = client;
const json = (v) => JSON.stringify(v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const SCREEN_HEIGHT = 768;
// The window manager's (main_window.sh): a bottom panel, a title bar and a 1-pixel border.
const WORK_BOTTOM = SCREEN_HEIGHT - Number(process.env.VOXQUILL_E2E_PANEL);
// The least height the user may give the window: the home page scrolls below it.
const MIN_HEIGHT = 480;

// Speech-level noise for the private daemon's pipe source.
const noise = new Int16Array(16000);
for (let i = 0, x = 2463534242; i < noise.length; i++) {
	x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
	noise[i] = (x % 19661) - 9830;
}
const feed = () => {
	const fd = openSync(process.env.VOXQUILL_TEST_PULSE_FIFO, 'w');
	writeSync(fd, Buffer.from(noise.buffer));
	closeSync(fd);
};

// The X server's view of the main window: its own size and place, the frame the window manager
// gives it (outerTop and outerBottom include the frame) and the minimum size it asks for.
function mainWindow() {
	try {
		const info = execFileSync('xwininfo', ['-name', 'VoxQuill'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
		const id = /Window id: (0x[0-9a-f]+)/.exec(info)?.[1];
		const props = execFileSync('xprop', ['-id', id, '_NET_FRAME_EXTENTS', 'WM_NORMAL_HINTS'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
		const [, , top = 0, bottom = 0] = (/_NET_FRAME_EXTENTS\(CARDINAL\) = ([\d, ]+)/.exec(props)?.[1] ?? '').split(',').map(Number);
		const y = Number(/Absolute upper-left Y: +(-?\d+)/.exec(info)?.[1]);
		const height = Number(/Height: (\d+)/.exec(info)?.[1]);
		return {
			id,
			mapped: /Map State: IsViewable/.test(info),
			width: Number(/Width: (\d+)/.exec(info)?.[1]),
			height,
			y,
			outerTop: y - top,
			outerBottom: y + height + bottom,
			minHeight: Number(/minimum size: \d+ by (\d+)/.exec(props)?.[1])
		};
	} catch {
		return { id: undefined, mapped: false };
	}
}
const fitsWorkArea = (w) => w.outerTop >= 0 && w.outerBottom <= WORK_BOTTOM;
// The window once the window manager and the program have settled its size: unchanged for a second.
async function settled() {
	let last = json(mainWindow());
	for (let i = 0; i < 40; i++) {
		await sleep(500);
		const now = json(mainWindow());
		if (now === last) break;
		last = now;
	}
	return mainWindow();
}
const mapped = (want, what) =>
	waitFor(what, async () => { const w = mainWindow(); return w.mapped === want ? w : null; }, 15_000).catch(() => mainWindow());
const screenshot = (target, file) => {
	execFileSync('import', ['-window', target, join(shots, file)]);
	return join(shots, file);
};
const x11 = (...args) => spawnSync('/usr/bin/python3', [`${root}/tests/e2e/app_x11.py`, ...args], { encoding: 'utf8', timeout: 10_000 });
const key = (action, hold = 0) =>
	execFileSync('/usr/bin/python3', [`${root}/tests/e2e/support/xtest_key.py`, '0', 'XF86WakeUp', action, String(hold)], { timeout: 10_000 });
// The X clipboard's text as another application reads it (null when it holds none).
const readClipboard = () => {
	const r = spawnSync('/usr/bin/python3', [`${root}/tests/e2e/support/read_clipboard.py`], { encoding: 'utf8', timeout: 10_000 });
	return r.status === 0 ? JSON.parse(r.stdout) : `read failed: ${r.stderr.trim() || r.signal}`;
};
const alive = () => {
	try {
		return execFileSync('pgrep', ['-f', `^${program}`], { encoding: 'utf8' }).split('\n').filter((pid) => {
			try {
				return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${process.env.HOME}`);
			} catch {
				return false;
			}
		}).length > 0;
	} catch {
		return false;
	}
};

const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';
const newestRow = () =>
	run(`${hook} const r = A.recordings.sorted[0]; return r ? { id: r.id, status: r.transcriptionStatus, transcript: r.transcript } : null;`)
		.then((r) => r.value ?? null);
const recorderState = () =>
	run(`${hook} const r = await A.recorder.getRecorderState.fetch(); return r.error ? 'error' : r.data;`).then((r) => r.value ?? r.error);
// What the page itself sees of its room, and the toasts' place in it.
// The page may scroll in the document or in the shell's own scrolling frame; the toast that counts is
// the one in front (those stacked behind it, or leaving, are drawn shifted and partly hidden).
const pageRoom = () => sync(`const s = document.scrollingElement;
	const frames = [s, ...document.querySelectorAll('*')].filter((e) => e === s || /(auto|scroll)/.test(getComputedStyle(e).overflowY));
	const frame = frames.find((e) => e.scrollHeight > e.clientHeight + 1) ?? s;
	return { inner: window.innerHeight, scrollHeight: frame.scrollHeight, clientHeight: frame.clientHeight,
		toasts: [...document.querySelectorAll('[data-sonner-toast][data-front="true"]')].map((t) => { const r = t.getBoundingClientRect(); return { top: r.top, bottom: r.bottom }; }) };`);
const clickButton = (text) =>
	sync('const b = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]); if (b) b.click(); return !!b;', [text]);

let session;
try {
	const watcher = helper([`${root}/tests/platform/plugins/tray/sni_watcher.py`, '--timeout', '380']);
	check('the test tray host is up', (await watcher.nextLine()) === 'ready');
	const readTray = async () => {
		watcher.stdin.write('\n');
		return JSON.parse((await watcher.nextLine()) ?? '[]').find((i) => i.id === 'voxquill-tray');
	};
	const clickTray = async (label) => {
		watcher.stdin.write(`click ${label}\n`);
		await watcher.nextLine();
	};

	session = await client.open(wrapper);
	writeFileSync(resultFile, json({ session }));
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => sync('return !!window.__VOXQUILL_AUTOMATION__'), 15_000);
	await waitFor('the tray', async () => ((await readTray())?.title ? true : null), 15_000);

	// --- the window on a 768-pixel screen -----------------------------------------------------------
	await mapped(true, 'the main window on screen');
	const atStart = await settled();
	check('at start the main window is 500 wide and, frame included, fits the work area',
		atStart.width === 500 && fitsWorkArea(atStart), json({ atStart, WORK_BOTTOM }));
	await sleep(500);
	screenshot('root', 'main-window-768-start.png');

	// --- closed through the window manager: hidden, and the trigger still dictates -------------------
	await run(`${hook}
		for (const [k, v] of Object.entries(args[0])) A.corvane.kv.set(k, v);
		for (const [k, v] of Object.entries(args[1])) A.deviceConfig.set(k, v);
		return true;`, [
		{ 'transcription.service': 'whispercpp', 'output.transcription.cursor': false, 'output.transcription.clipboard': false,
			'transcription.compressionEnabled': false },
		{ 'recording.method': 'native', 'recording.native.deviceId': process.env.VOXQUILL_TEST_PULSE_PIPE_NAME,
			'transcription.whispercpp.modelPath': fixtures.WHISPER_PHRASE }
	]);
	const closeMain = async (when) => {
		const before = mainWindow();
		const sent = x11('close', before.id ?? '0');
		const after = await mapped(false, `the main window hidden (${when})`);
		await sleep(500);
		check(`closing the main window (${when}) hides it and the program goes on`,
			sent.status === 0 && after.id === before.id && !after.mapped && alive(), json({ before, after, sent: sent.stderr.trim() }));
	};
	await closeMain('at start');
	const stillThere = await sync('return window.__VOXQUILL_IPC__.label').catch((e) => String(e));
	check('the hidden window keeps its page', stillThere === 'main', json(stillThere));

	key('press');
	const recording = await waitFor('the recording to start', async () => ((await recorderState()) === 'RECORDING' ? true : null), 20_000)
		.catch((e) => String(e));
	check('with the main window closed, holding the trigger key starts a recording', recording === true, json(recording));
	feed();
	await sleep(1200);
	key('release');
	const row = await waitFor('the dictation to be transcribed', async () => {
		const r = await newestRow();
		return r && (r.status === 'DONE' || r.status === 'FAILED') ? r : null;
	}, 90_000).catch(() => newestRow());
	check('with the main window closed, the dictation is transcribed', row?.status === 'DONE' && row.transcript.trim() === fixtures.WHISPER_PHRASE_TEXT,
		json(row));
	check('the dictation leaves the main window closed', !mainWindow().mapped);

	// --- the tray brings it back -----------------------------------------------------------------------
	await clickTray('Open VoxQuill');
	await mapped(true, 'the main window back');
	const reopened = await settled();
	check('"Open VoxQuill" in the tray shows the closed main window again, frame included inside the work area',
		reopened.mapped && reopened.id === atStart.id && fitsWorkArea(reopened), json({ reopened, WORK_BOTTOM }));

	// --- the user makes it shorter: the home page works by scrolling -----------------------------------
	x11('resize', reopened.id, '500', '200');
	const shortest = await settled();
	check(`the user can make the window as short as ${MIN_HEIGHT} pixels, and no shorter`,
		shortest.minHeight === MIN_HEIGHT && shortest.height === MIN_HEIGHT && fitsWorkArea(shortest), json(shortest));
	// Each control of the home page, scrolled to, is wholly in view and the one a click there reaches
	// (toasts, which come and go over the page, aside).
	const reachable = await sync(`return [...document.querySelectorAll('main button, main a, main input')]
		.filter((e) => e.getClientRects().length > 0)
		.map((e) => {
			e.scrollIntoView({ block: 'nearest' });
			const r = e.getBoundingClientRect();
			const hit = document.elementsFromPoint(r.left + r.width / 2, r.top + r.height / 2)
				.find((h) => !h.closest('[data-sonner-toaster]'));
			return { what: (e.getAttribute('aria-label') || e.textContent || e.tagName).trim().slice(0, 30),
				inView: r.top >= 0 && r.bottom <= window.innerHeight, hit: !!hit && (hit === e || e.contains(hit)) };
		});`);
	check('at that height every control of the home page can be scrolled to and clicked',
		Array.isArray(reachable) && reachable.length >= 3 && reachable.every((c) => c.inView && c.hit), json(reachable));
	await sleep(300);
	screenshot('root', 'main-window-768-shortest.png');

	// --- the history on the small screen -------------------------------------------------------------
	check('the home page offers "Show History"', await clickButton('Show History'));
	await sleep(1000);
	const withHistory = await settled();
	check('with the history shown the window, frame included, still fits the work area', fitsWorkArea(withHistory), json(withHistory));
	const listed = await waitFor('the history entry', async () => ((await sync('return document.body.innerText')).includes(fixtures.WHISPER_PHRASE_TEXT) ? true : null), 15_000)
		.catch(() => false);
	check('the history lists the dictation', listed === true);
	const isPhrase = (clip) => typeof clip === 'string' && clip.trim() === fixtures.WHISPER_PHRASE_TEXT;
	const clipBefore = readClipboard();
	check('the history offers "Copy to Clipboard"', await clickButton('Copy to Clipboard'));
	const toasts = await waitFor('the copy\'s toast', async () => {
		const shown = await sync('return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.innerText.trim())');
		return shown.some((t) => /Copied to clipboard|Failed to copy/.test(t)) ? shown : null;
	}, 10_000).catch((e) => String(e));
	// A toast, shown at the bottom of the page, must be on the screen.
	// The toast slides in from below; it is measured once it has settled.
	await waitFor('a toast', async () => ((await pageRoom()).toasts.length ? true : null), 10_000).catch(() => null);
	await sleep(1000);
	const room = await pageRoom();
	// The document scrolls when the page is taller than the window (the shell sets no overflow of its
	// own); how tall it is depends on the history, so only the window and the toast are checked here.
	check('the page is no taller than the screen; its toast is on the screen',
		room.inner <= SCREEN_HEIGHT && room.toasts.length > 0 &&
			room.toasts.every((t) => t.top >= 0 && t.bottom <= room.inner),
		json(room));
	// The copy goes through the application's clipboard: the page's own refuses a click that is not
	// the user's, as this one is. Another X client then reads the text.
	const copied = await waitFor('the copied text on the X clipboard', async () => {
		const clip = readClipboard();
		return isPhrase(clip) ? clip : null;
	}, 5_000).catch(() => readClipboard());
	check('"Copy to Clipboard" puts the transcript on the X clipboard and says so',
		!isPhrase(clipBefore) && isPhrase(copied) && Array.isArray(toasts) &&
			toasts.some((t) => t.includes('Copied to clipboard')) && !toasts.some((t) => t.includes('Failed to copy')),
		json({ clipBefore, copied, toasts }));
	await sleep(300);
	screenshot('root', 'main-window-768-history.png');
	screenshot(withHistory.id, 'main-window-500-history.png');
	console.log(`info screenshots: ${shots}/main-window-768-start.png, main-window-768-shortest.png, main-window-768-history.png, main-window-500-history.png`);

	// --- a second launch brings it back ---------------------------------------------------------------
	await closeMain('with the history shown');
	const second = spawnSync(program, [], { encoding: 'utf8', timeout: 30_000 });
	const secondShown = await mapped(true, 'the main window after a second launch');
	check('a second launch ends at once with status 0 and shows the closed main window',
		second.status === 0 && secondShown.mapped && alive(), json({ status: second.status, signal: second.signal, window: secondShown }));

	// --- Quit from the tray, with the window closed ------------------------------------------------------
	await closeMain('before quitting');
	await clickTray('Quit VoxQuill');
	const gone = await waitFor('the program to end', async () => (!alive() && existsSync(exitFile) ? true : null), 20_000).catch(() => false);
	const exitStatus = existsSync(exitFile) ? readFileSync(exitFile, 'utf8').trim() : 'none';
	check('"Quit VoxQuill" in the tray ends the program with status 0 while the main window is closed', gone === true && exitStatus === '0',
		json({ gone, exitStatus }));
} catch (error) {
	check('the suite ran to its end', false, String(error?.stack ?? error));
} finally {
	endHelpers();
}
process.exit(checks.failures ? 1 : 0);
