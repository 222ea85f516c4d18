// Drives the real program through WebKitWebDriver (started by windows.sh): the tray as a tray host
// reads it, the overlay window as the X server shows it, and the transform-clipboard window, all
// following a real recording and a real clipboard. One line per check; exits 1 on any failure.
//
//   node windows.mjs <driver url> <program> <source root> <screenshot folder> <fixtures.json> <result file>
import { execFileSync, spawnSync } from 'node:child_process';
import { closeSync, openSync, readFileSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { endHelpers, helper } from './support/helper.mjs';
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, program, root, shots, fixturesFile, resultFile] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { wd, sync, run } = client;
const json = (v) => JSON.stringify(v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));

// Noise at the level of speech, fed to the private daemon's pipe source while recording.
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

// The X server's view of a window, by title.
function xwindow(title) {
	try {
		const info = execFileSync('xwininfo', ['-name', title], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
		const state = execFileSync('xprop', ['-name', title, '_NET_WM_STATE'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
		return {
			id: /Window id: (0x[0-9a-f]+)/.exec(info)?.[1],
			mapped: /Map State: IsViewable/.test(info),
			width: Number(/Width: (\d+)/.exec(info)?.[1]),
			height: Number(/Height: (\d+)/.exec(info)?.[1]),
			x: Number(/Absolute upper-left X: +(-?\d+)/.exec(info)?.[1]),
			y: Number(/Absolute upper-left Y: +(-?\d+)/.exec(info)?.[1]),
			states: (state.split('=')[1] ?? '').split(',').map((s) => s.trim()).filter(Boolean)
		};
	} catch {
		return { id: undefined, mapped: false, states: [] };
	}
}
const screenshot = (title, file) => {
	const w = xwindow(title);
	if (w.id) execFileSync('import', ['-window', w.id, join(shots, file)]);
	return w.id ? join(shots, file) : null;
};

const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';
const invoke = `const invoke = async (cmd, a = {}) => { const r = await window.__VOXQUILL_IPC__.post({ cmd, args: a }); if (!r.ok) throw r.error; return r.value; };`;

let session;
try {
	const watcher = helper([`${root}/tests/platform/plugins/tray/sni_watcher.py`, '--timeout', '280']);
	check('the test tray host is up', (await watcher.nextLine()) === 'ready');
	const readTray = async () => {
		watcher.stdin.write('\n');
		return JSON.parse((await watcher.nextLine()) ?? '[]').find((i) => i.id === 'voxquill-tray');
	};
	const trayIn = (label, ms = 15_000) =>
		waitFor(`the tray in ${label}`, async () => {
			const t = await readTray();
			return t?.title === `VoxQuill — ${label}` ? t : null;
		}, ms).catch(() => readTray());
	const iconOf = (t) => `${t?.iconThemePath ?? ''}/${t?.icon ?? ''}`;

	session = await client.open(program);
	writeFileSync(resultFile, json({ session }));
	await client.interfaceLoaded();
	const main = await client.windowWithLabel(session, 'main');
	await waitFor('the automation hook', () => sync('return !!window.__VOXQUILL_AUTOMATION__'), 15_000);

	// --- the tray at start ------------------------------------------------------------------------
	let tray = await trayIn('⚪ Ready');
	const menu = (t) => (t?.menu ?? []).map((m) => `${m.label}${m.enabled ? '' : ' (off)'}`);
	check('at start the tray reads Ready with the gray icon', /recorder-state-icons\/gray_circle\.png$/.test(iconOf(tray)), json(tray));
	check('the tray menu lists the context and the three actions, separators as disabled lines',
		json(menu(tray)) === json(['VoxQuill (off)', 'State: ⚪ Ready (off)', 'Trigger: Control+Shift+F8 (off)', 'Model: tiny.en (off)',
			'Auto-paste: On (off)', '───────────── (off)', 'Open VoxQuill', 'Start Dictation', '───────────── (off)', 'Quit VoxQuill']) &&
			tray.menu.every((m) => !m.separator),
		json(menu(tray)));

	const overlayAtStart = xwindow('VoxQuill Overlay');
	check('the overlay exists and is hidden while there is nothing to say', overlayAtStart.id && !overlayAtStart.mapped, json(overlayAtStart));

	// --- a real recording: tray and overlay follow it ---------------------------------------------
	await run(`${hook} for (const [k, v] of Object.entries(args[0])) A.deviceConfig.set(k, v); return true;`, [{
		'recording.method': 'native',
		'recording.native.deviceId': process.env.VOXQUILL_TEST_PULSE_PIPE_NAME,
		'recording.native.sampleRate': '16000',
		'transcription.whispercpp.modelPath': fixtures.WHISPER_PHRASE
	}]);
	await run(`${hook} A.corvane.kv.set('ui.alwaysOnTop', 'When Recording'); return true;`);
	const onTop = () => client.call('plugin:window|is_always_on_top', {}).then((r) => r.value);
	const onTopBefore = await onTop();
	await run('await window.commands.toggleManualRecording(); return true;');
	feed();
	tray = await trayIn('🟢 Listening');
	// The test model's file is none of the catalogue's, so the model line keeps the default name.
	check('recording: the tray reads Listening with the green icon and the default model for a file outside the catalogue',
		/green_circle\.png$/.test(iconOf(tray)) && menu(tray).includes('State: 🟢 Listening (off)') && menu(tray).includes('Model: tiny.en (off)'),
		json(tray));
	const overlayOn = await waitFor('the overlay on screen', async () => { const w = xwindow('VoxQuill Overlay'); return w.mapped ? w : null; }, 10_000)
		.catch(() => xwindow('VoxQuill Overlay'));
	check('recording: the overlay is mapped, above, sticky and without a taskbar entry',
		overlayOn.mapped && ['_NET_WM_STATE_ABOVE', '_NET_WM_STATE_STICKY', '_NET_WM_STATE_SKIP_TASKBAR'].every((s) => overlayOn.states.includes(s)),
		json(overlayOn));
	check('recording: the overlay keeps its 240 × 80 size', overlayOn.width === 240 && overlayOn.height === 80, json(overlayOn));
	// Centred near the bottom of the work area (the whole screen here, without a window manager),
	// 48 pixels above its edge: away from the text being dictated into.
	const screenInfo = execFileSync('xwininfo', ['-root'], { encoding: 'utf8' });
	const screenSize = { width: Number(/Width: (\d+)/.exec(screenInfo)[1]), height: Number(/Height: (\d+)/.exec(screenInfo)[1]) };
	const pillPlace = { x: Math.floor((screenSize.width - 240) / 2), y: screenSize.height - 80 - 48 };
	check('recording: the overlay sits centred near the bottom of the work area',
		overlayOn.x === pillPlace.x && overlayOn.y === pillPlace.y, json({ overlayOn, screenSize, pillPlace }));
	// The user dictates into another application: the overlay must not take its keyboard focus.
	const focusInOverlay = spawnSync('/usr/bin/python3', [`${root}/tests/e2e/app_x11.py`, 'focus-within', overlayOn.id ?? '0'], { encoding: 'utf8' });
	check('recording: showing the overlay leaves the keyboard focus where it was', overlayOn.id && focusInOverlay.status === 1,
		focusInOverlay.stdout.trim());
	const onTopWhile = await waitFor('main on top', async () => ((await onTop()) ? true : null), 10_000).catch(() => false);
	check('"When Recording": the main window is not on top before a recording and is on top during it', onTopBefore === false && onTopWhile === true,
		json({ onTopBefore, onTopWhile }));
	await client.windowWithLabel(session, 'overlay');
	const pill = await waitFor('the overlay pill', async () => {
		const p = await sync('const p = document.querySelector("[data-testid=overlay-pill]"); return p && { kind: p.dataset.kind, text: p.innerText.trim() };');
		return p?.kind === 'listening' ? p : null;
	}, 10_000).catch((e) => String(e));
	check('recording: the overlay says "Listening..."', pill?.text === 'Listening...', json(pill));
	// The overlay sits in memory for the whole session: its page is the pill alone, without the
	// interface's shell (toasts, home page) and the modules behind it (each module loaded is
	// announced by a modulepreload link; the resource timing list leaves out the app's scheme).
	const pageWeight = 'return { path: location.pathname, scripts: document.querySelectorAll("link[rel=modulepreload]").length, '
		+ 'shell: !!document.querySelector("main.home, section[aria-label^=Notifications]") };';
	const overlayPage = await sync(pageWeight);
	await sleep(300);
	const overlayShot = screenshot('VoxQuill Overlay', 'overlay-listening.png');
	check('the overlay screenshot is kept', !!overlayShot, overlayShot ?? 'no window');
	await wd('POST', `/session/${session}/window`, { handle: main });
	const mainPage = await sync(pageWeight);
	check('the overlay loads a page of its own, without the shell and with fewer scripts than the main window',
		overlayPage?.path === '/overlay' && overlayPage.shell === false && mainPage?.shell === true && overlayPage.scripts < mainPage.scripts,
		json({ overlayPage, mainPage }));

	// Stop: the pipeline transcribes with the generated model and pastes its phrase.
	const stopped = run('await window.commands.toggleManualRecording(); return true;');
	const states = [];
	const end = Date.now() + 60_000;
	while (Date.now() < end) {
		const t = await readTray();
		if (t?.title && states.at(-1) !== t.title) states.push(t.title);
		if (states.at(-1) === 'VoxQuill — ⚪ Ready' && states.includes('VoxQuill — 🔵 Pasted')) break;
		await sleep(100);
	}
	await stopped;
	check('after the stop the tray reads Transcribing, then Pasted, then Ready',
		json(states.slice(-3)) === json(['VoxQuill — 🟠 Transcribing', 'VoxQuill — 🔵 Pasted', 'VoxQuill — ⚪ Ready']), json(states));
	const overlayOff = await waitFor('the overlay hidden', async () => { const w = xwindow('VoxQuill Overlay'); return w.mapped ? null : w; }, 10_000)
		.catch(() => xwindow('VoxQuill Overlay'));
	check('once the paste has been shown the overlay is hidden again', !overlayOff.mapped, json(overlayOff));
	const onTopAfter = await onTop();
	check('"When Recording": after the recording the main window no longer floats', onTopAfter === false, json(onTopAfter));

	// The next take shows the overlay in the same place.
	await run('await window.commands.toggleManualRecording(); return true;');
	const overlayAgain = await waitFor('the overlay on screen again', async () => { const w = xwindow('VoxQuill Overlay'); return w.mapped ? w : null; }, 10_000)
		.catch(() => xwindow('VoxQuill Overlay'));
	await run('await window.commands.cancelManualRecording(); return true;');
	check('the next take shows the overlay in the same place', overlayAgain.mapped && overlayAgain.x === pillPlace.x && overlayAgain.y === pillPlace.y,
		json({ overlayAgain, pillPlace }));
	await waitFor('the overlay hidden after the cancel', async () => (xwindow('VoxQuill Overlay').mapped ? null : true), 10_000)
		.catch(() => check('the overlay hides after a cancelled take', false));

	// --- the transform-clipboard window --------------------------------------------------------------
	await run(`${hook} ${invoke}
		const now = new Date().toISOString();
		A.corvane.tables.transformations.set({ id: 'e2e-swap', title: 'Swap words', description: 'world to there', createdAt: now, updatedAt: now, _v: 1 });
		A.corvane.tables.transformationSteps.set({ id: 'e2e-swap-1', transformationId: 'e2e-swap', order: 0, type: 'find_replace',
			inferenceProvider: 'OpenAI', openaiModel: '', groqModel: '', anthropicModel: '', googleModel: '', openrouterModel: '',
			customModel: '', customBaseUrl: '', systemPromptTemplate: '', userPromptTemplate: '', findText: 'world', replaceText: 'there',
			useRegex: false, _v: 1 });
		await invoke('plugin:clipboard-manager|write_text', { text: 'hello world' });
		await window.commands.openTransformationPicker();
		return true;`);
	const picker = await waitFor('the transform-clipboard window', async () => {
		const w = xwindow('Transform Clipboard');
		return w.mapped ? w : null;
	}, 15_000).catch(() => xwindow('Transform Clipboard'));
	check('the picker action opens the Transform Clipboard window, always on top', picker.mapped && picker.states.includes('_NET_WM_STATE_ABOVE'), json(picker));
	const screen = execFileSync('xwininfo', ['-root'], { encoding: 'utf8' });
	const [sw, sh] = [/Width: (\d+)/, /Height: (\d+)/].map((r) => Number(r.exec(screen)?.[1]));
	check('the Transform Clipboard window is 700 × 600 and centred on the screen',
		picker.width === 700 && picker.height === 600 && Math.abs(picker.x - (sw - 700) / 2) <= 2 && Math.abs(picker.y - (sh - 600) / 2) <= 2,
		json({ picker, screen: [sw, sh] }));
	await client.windowWithLabel(session, 'transform-clipboard');
	const page = await waitFor('the clipboard on the page', async () => {
		const p = await sync(`return { path: location.pathname, text: document.querySelector('[data-testid=clipboard-text]')?.value ?? null,
			items: [...document.querySelectorAll('[data-testid=transformation-picker] [data-command-item]')].map((i) => i.innerText.replace(/\\s+/g, ' ').trim()),
			focused: document.activeElement?.getAttribute('placeholder') ?? null }`);
		return p.text === 'hello world' && p.items.length > 1 ? p : null;
	}, 15_000).catch((e) => String(e));
	check('the window shows its route, the clipboard text and the opened picker with Ctrl badges',
		page?.path === '/transform-clipboard' && page.items[0] === 'Swap words world to there Ctrl1' && page.items.at(-1) === 'Manage transformations' &&
			page.focused === 'Search transformations...',
		json(page));
	await sleep(300);
	const pickerShot = screenshot('Transform Clipboard', 'transform-clipboard.png');
	check('the transform-clipboard screenshot is kept', !!pickerShot, pickerShot ?? 'no window');

	// Control+1 chooses the first transformation.
	await wd('POST', `/session/${session}/actions`, { actions: [{ type: 'key', id: 'kb', actions: [
		{ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: '1' }, { type: 'keyUp', value: '1' }, { type: 'keyUp', value: '\uE009' }] }] });
	await wd('DELETE', `/session/${session}/actions`);
	await wd('POST', `/session/${session}/window`, { handle: main });
	const result = await waitFor('the transformed clipboard', async () => {
		const r = await run(`${invoke} return await invoke('plugin:clipboard-manager|read_text');`);
		return r.value === 'hello there' ? r.value : null;
	}, 20_000).catch(() => run(`${invoke} return await invoke('plugin:clipboard-manager|read_text');`).then((r) => r.value ?? r.error));
	check('Ctrl+1 runs the find/replace transformation on the clipboard', result === 'hello there', json(result));
	const hidden = await waitFor('the window hidden', async () => { const w = xwindow('Transform Clipboard'); return w.id && !w.mapped ? w : null; }, 10_000)
		.catch(() => xwindow('Transform Clipboard'));
	check('after the run the window is hidden, not closed', hidden.id && !hidden.mapped, json(hidden));

	// Blank clipboard: the window comes back, says so once and hides itself. It may be on screen
	// for less than one poll of its state, so its map and unmap are taken from the X server's events.
	const mapWatch = helper([`${root}/tests/e2e/app_x11.py`, 'watch-map', hidden.id ?? '0']);
	const watching = (await mapWatch.nextLine(10_000)) === 'ready';
	await run(`${invoke} await invoke('plugin:clipboard-manager|write_text', { text: '   ' }); await window.commands.openTransformationPicker(); return true;`);
	const mapEvents = [await mapWatch.nextLine(10_000), await mapWatch.nextLine(10_000)];
	const hiddenAgain = await waitFor('the window hidden again', async () => { const w = xwindow('Transform Clipboard'); return w.id && !w.mapped ? w : null; }, 10_000)
		.catch(() => xwindow('Transform Clipboard'));
	check('with a blank clipboard the window is shown again and hides itself',
		watching && json(mapEvents) === json(['map', 'unmap']) && !hiddenAgain.mapped, json({ mapEvents, hiddenAgain }));
	const notices = await sync('return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.innerText)');
	console.log(`info toasts in main: ${json(notices)}`);

	// --- history toggle resizes; Quit from the tray ends the program ---------------------------------
	const toggleHistory = async (text) => {
		await sync('[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0]).click(); return true;', [text]);
		await sleep(800);
		const w = xwindow('VoxQuill');
		return [w.width, w.height];
	};
	const sizes = { shown: await toggleHistory('Show History'), hidden: await toggleHistory('Hide History') };
	// 1100 is a wish: on this 1024-pixel screen the window gets the screen's height.
	check('the history toggle makes the window as tall as the screen allows (1100 wished, 1024 here) and back to 500 × 850',
		json(sizes) === json({ shown: [500, Math.min(1100, sh)], hidden: [500, 850] }), json({ sizes, screen: sh }));
	await toggleHistory('Show History');
	await run('await window.goto("/settings"); return true;');
	await sleep(800);
	const away = xwindow('VoxQuill');
	check('leaving the home page with the history shown gives the window its 850 back', away.width === 500 && away.height === 850, json(away));
	await run('await window.goto("/"); return true;');

	watcher.stdin.write('click Quit VoxQuill\n');
	await watcher.nextLine();
	// Other suites may run the same program: only the one with this suite's HOME is ours.
	const ours = () => {
		let pids = '';
		try {
			pids = execFileSync('pgrep', ['-f', `^${program}`], { encoding: 'utf8' });
		} catch {
			return [];
		}
		return pids.split('\n').filter((pid) => {
			try {
				return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(`HOME=${process.env.HOME}`);
			} catch {
				return false;
			}
		});
	};
	const gone = await waitFor('the program to end', async () => (ours().length === 0 ? true : null), 10_000).catch(() => false);
	check('"Quit VoxQuill" in the tray ends the program', gone === true);
} catch (error) {
	check('the suite ran to its end', false, String(error?.stack ?? error));
} finally {
	endHelpers();
}
process.exit(checks.failures ? 1 : 0);
