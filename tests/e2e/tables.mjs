// Drives the recordings and transformations pages in the real program through WebKitWebDriver
// (started by tables.sh). The recording is made by the native recorder from the private daemon's
// FIFO-fed source and stored as the pipeline stores one; the page is then used as a person would,
// by clicking its controls.
//
//   node tables.mjs <driver url> <program> <work folder> <screenshot folder> <result file>
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, openSync, readFileSync, truncateSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver, waitFor } from './support/webdriver.mjs';
import { pickFolder } from './support/pick_folder.mjs';

const [driverUrl, program, work, shots, resultFile] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { run, sync } = client;
const json = (v) => JSON.stringify(v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const sha256 = (path) => execFileSync('sha256sum', [path], { encoding: 'utf8' }).split(' ')[0];
const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';
const appRecordings = join(process.env.XDG_DATA_HOME, 'com.voxquill.app', 'recordings');
const value = (r) => r.value ?? r;

// One second of noise at the pipe source's 16 kHz.
const noise = new Int16Array(16000);
for (let i = 0, x = 88172645; i < noise.length; i++) {
	x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
	noise[i] = (x % 19661) - 9830;
}
function feed(samples) {
	const fd = openSync(process.env.VOXQUILL_TEST_PULSE_FIFO, 'w');
	writeSync(fd, Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength));
	closeSync(fd);
}

// Waits in the page until `expr` (an expression over `document`) is truthy; answers its value.
const until = (what, expr, ms = 10_000) =>
	run(`const end = Date.now() + ${ms};
		while (Date.now() < end) { const v = ${expr}; if (v) return v; await new Promise((r) => setTimeout(r, 100)); }
		throw new Error(${json(`timed out waiting for ${what}`)});`).then((r) => {
		if (r.error) throw new Error(r.error);
		return r.value;
	});
const clickIn = (selector, label) =>
	sync(`const el = [...document.querySelectorAll(${json(selector)})].find((e) => (e.getAttribute('aria-label') ?? e.textContent.trim()) === ${json(label)});
		if (!el) return false; el.click(); return true;`);

// A click as the user makes it: WebDriver finds the element and clicks at its centre.
async function realClick(selector) {
	const el = await client.wd('POST', `/session/${results.session}/element`, { using: 'css selector', value: selector });
	await client.wd('POST', `/session/${results.session}/element/${Object.values(el)[0]}/click`, {});
}
// The page's web audio, watched: every context a player makes (it resumes one in the click) and
// every stretch it hands over, with the context's clock at that moment.
const watchAudio = `if (!window.__audio) {
		window.__audio = { contexts: [], starts: [], fetched: [] };
		const resume = AudioContext.prototype.resume;
		AudioContext.prototype.resume = function () {
			if (!window.__audio.contexts.includes(this)) window.__audio.contexts.push(this);
			return resume.call(this);
		};
		const start = AudioBufferSourceNode.prototype.start;
		AudioBufferSourceNode.prototype.start = function (when = 0, offset = 0) {
			window.__audio.starts.push({ ctx: this.context, from: Math.max(when, this.context.currentTime), seconds: this.buffer.duration - offset, at: performance.now() });
			return start.call(this, when, offset);
		};
		const get = window.fetch;
		window.fetch = (input, init) => (window.__audio.fetched.push(String(input?.url ?? input)), get(input, init));
		document.addEventListener('click', () => (window.__clickAt = performance.now()), true);
	}`;
// Clicks a player's "Play recording" as the user does and waits until its take sounds: the first
// stretch handed to the output and the output's clock run past its first sample (what a listener
// hears, give or take the sound card's buffer). Answers the time from the click to then, and the
// player's state and texts.
async function playIn(scope, selector = `${scope} button[aria-label="Play recording"]`) {
	await sync(`${watchAudio}
		window.__clickAt = 0; window.__soundingAt = 0; const starts = window.__audio.starts; starts.length = 0;
		const end = performance.now() + 30000;
		(function poll() {
			const s = starts[0];
			if (s && s.ctx.currentTime > s.from + 128 / s.ctx.sampleRate) window.__soundingAt = performance.now();
			else if (performance.now() < end) setTimeout(poll, 2);
		})();
		return true;`);
	await realClick(selector);
	return until('the take to sound', `(() => { if (!window.__soundingAt) return null;
		const p = document.querySelector(${json(`${scope} .player`)});
		return { ms: window.__soundingAt - window.__clickAt, handedMs: window.__audio.starts[0].at - window.__clickAt, state: p?.dataset.state, time: p?.querySelector('.time')?.textContent,
			max: Number(p?.querySelector('input[type=range]')?.max), context: window.__audio.contexts.indexOf(window.__audio.starts[0].ctx) }; })()`, 30_000)
		.catch((e) => ({ error: String(e) }));
}

const playRow = (rowId) => playIn(`tr[data-row-id="${rowId}"]`);
// A row's player: its state, its time text, and how far its output's clock has run.
const playerOf = (scope) =>
	sync(`const p = document.querySelector(${json(`${scope} .player`)});
		return p ? { state: p.dataset.state, time: p.querySelector('.time')?.textContent, button: p.querySelector('button').getAttribute('aria-label') } : null;`);
// Seconds of audio handed to the outputs since the last play.
const handedOver = () => sync(`return window.__audio.starts.reduce((n, s) => n + s.seconds, 0);`);
// A WAV of `seconds` of 32-bit float noise at 16 kHz, as the native recorder writes takes.
function floatWav(seconds) {
	const n = 16000 * seconds;
	const b = Buffer.alloc(44 + n * 4);
	b.write('RIFF', 0); b.writeUInt32LE(36 + n * 4, 4); b.write('WAVE', 8); b.write('fmt ', 12);
	b.writeUInt32LE(16, 16); b.writeUInt16LE(3, 20); b.writeUInt16LE(1, 22); b.writeUInt32LE(16000, 24);
	b.writeUInt32LE(64000, 28); b.writeUInt16LE(4, 32); b.writeUInt16LE(32, 34); b.write('data', 36); b.writeUInt32LE(n * 4, 40);
	for (let i = 0, x = 2463534242; i < n; i++) {
		x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
		b.writeFloatLE(((x % 20000) - 10000) / 40000, 44 + i * 4);
	}
	return b;
}
// A take of `minutes` whose first minute is noise and the rest silence, written sparsely.
function longFloatWav(path, minutes) {
	const head = floatWav(60);
	const bytes = 16000 * 4 * 60 * minutes;
	head.writeUInt32LE(36 + bytes, 4);
	head.writeUInt32LE(bytes, 40);
	writeFileSync(path, head);
	truncateSync(path, 44 + bytes);
}
// The program started by the driver: it runs with this suite's HOME.
const programPids = () =>
	execFileSync('pgrep', ['-f', `^${program}`], { encoding: 'utf8' }).trim().split('\n').filter(Boolean)
		.filter((pid) => { try { return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${process.env.HOME}`); } catch { return false; } });

// Nothing wider than the window and no two of the page's blocks on top of each other; the tables
// scroll sideways inside their own frame, so only what lies outside a scrolling frame counts.
const layout = () =>
	sync(`const main = document.querySelector('main.config-page');
		const rect = (el) => el.getBoundingClientRect();
		const inScroller = (el) => { for (let p = el.parentElement; p && p !== main; p = p.parentElement) if (getComputedStyle(p).overflowX === 'auto') return true; return false; };
		const clipped = [...main.querySelectorAll('*')].filter((el) => { const r = rect(el); return r.width > 0 && !inScroller(el) && (r.left < -1 || r.right > innerWidth + 1); })
			.map((el) => el.className || el.tagName);
		const blocks = [...main.children].filter((el) => rect(el).height > 0).map((el) => ({ name: el.className || el.tagName, r: rect(el) }));
		const overlaps = [];
		for (let i = 0; i < blocks.length; i++) for (let j = i + 1; j < blocks.length; j++) {
			const a = blocks[i].r, b = blocks[j].r;
			if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) overlaps.push(blocks[i].name + ' / ' + blocks[j].name);
		}
		return { width: innerWidth, height: innerHeight, scrollWidth: document.documentElement.scrollWidth, clipped, overlaps };`);
// The start-up's welcome toast stays until dismissed; it would hide the bottom of what is photographed.
async function screenshot(name, size = '500x850') {
	await sync(`document.querySelectorAll('[data-sonner-toast] [data-close-button]').forEach((b) => b.click()); return true;`);
	await sleep(800);
	const at = await sync('return { x: window.screenX, y: window.screenY };');
	const file = join(shots, `${name}-${size}.png`);
	execFileSync('import', ['-window', 'root', '-crop', `${size}+${at.x}+${at.y}`, '+repage', file], { timeout: 30_000 });
	console.log(`     screenshot: ${file}`);
}

const results = {};
try {
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => sync('return !!window.__VOXQUILL_AUTOMATION__ && typeof window.goto === "function"'), 30_000);
	await run(`${hook} await A.corvane.whenReady; return true;`);

	// --- a recording from the daemon, stored as the pipeline stores one --------------------------
	await pickFolder(client.call, join(work, 'takes'));
	await run(`${hook} for (const [k, v] of Object.entries(args[0])) A.deviceConfig.set(k, v); return true;`, [{
		'recording.method': 'native',
		'recording.native.deviceId': process.env.VOXQUILL_TEST_PULSE_PIPE_NAME,
		'recording.native.outputFolder': join(work, 'takes'),
		'recording.native.sampleRate': '16000'
	}]);
	const started = value(await run(`${hook} const r = await A.recorder.startRecording({ toastId: 'e2e' }); return { error: r.error, id: A.recorder.currentRecordingId };`));
	check('the native recorder starts on the daemon\'s pipe source', started.error === null && typeof started.id === 'string', json(started));
	const id = started.id;
	const take = join(work, 'takes', `${id}.wav`);
	feed(noise);
	await waitFor('the samples in the take', () => existsSync(take) && readFileSync(take).length >= 44 + noise.length * 4 - 8192, 15_000).catch(() => {});
	await sleep(500);
	const stored = value(await run(`${hook} const r = await A.recorder.stopRecording({ toastId: 'e2e' });
		if (r.error) return { error: r.error };
		const saved = await A.blobs.save(args[0], r.data.blob);
		const now = new Date().toISOString();
		A.recordings.set({ id: args[0], title: 'Tables take', recordedAt: now, updatedAt: now, transcript: 'The <i>tables</i> take.', transcriptionStatus: 'DONE' });
		return { error: saved.error, size: r.data.blob.size };`, [id]));
	check('the take is stored with its audio and its row', stored.error === null && stored.size > 44, json(stored));
	const mdPath = join(appRecordings, `${id}.md`);
	await waitFor(`${id}.md`, () => existsSync(mdPath), 10_000).catch(() => {});

	// --- the recordings page lists it and plays it when asked ---------------------------------------
	// A take of one minute beside it, for the time from the click to the sound, and takes of ten
	// minutes and an hour for how that time grows with the length.
	const longId = 'e2e-long-take';
	writeFileSync(join(appRecordings, `${longId}.wav`), floatWav(60));
	const takes = { '10 min': 'e2e-take-10min', '60 min': 'e2e-take-60min' };
	longFloatWav(join(appRecordings, `${takes['10 min']}.wav`), 10);
	longFloatWav(join(appRecordings, `${takes['60 min']}.wav`), 60);
	await run(`${hook} ${watchAudio}
		args.forEach(([rowId, title], i) => { const at = new Date(Date.now() - 60000 * (i + 1)).toISOString();
			A.recordings.set({ id: rowId, title, recordedAt: at, updatedAt: at, transcript: title, transcriptionStatus: 'DONE' }); });
		return true;`, [[longId, 'Long take'], [takes['10 min'], 'Ten minutes'], [takes['60 min'], 'An hour']]);
	await run(`await window.goto('/recordings'); return true;`);
	const listed = await until('the row', `(() => { const row = document.querySelector('tr[data-row-id="${id}"]');
		const long = document.querySelector('tr[data-row-id="${longId}"]');
		return row && long ? { title: document.title, text: row.innerText, italic: row.querySelectorAll('i').length,
			play: !!row.querySelector('button[aria-label="Play recording"]'), playing: document.querySelectorAll('.player:not([data-state=idle])').length,
			contexts: window.__audio.contexts.length, read: window.__audio.fetched.filter((u) => /\.wav/.test(u)) } : null; })()`)
		.catch((e) => ({ error: String(e) }));
	check('the recordings page lists the take with its title and transcript as text, and reads no audio before it is played',
		listed.title === 'All Recordings - VoxQuill' && /Tables take/.test(listed.text) && listed.text.includes('The <i>tables</i> take.') &&
			listed.italic === 0 && listed.play && listed.playing === 0 && listed.contexts === 0 && listed.read?.length === 0, json(listed));

	const played = await playRow(id);
	const shortRow = `tr[data-row-id="${id}"]`;
	const endedAfter = await until('the take to end', `document.querySelector('${shortRow} .player')?.dataset.state === 'ended' && performance.now() - window.__soundingAt`, 10_000)
		.catch((e) => String(e));
	const shortEnd = { endedAfter, heard: await handedOver(), player: await playerOf(shortRow),
		output: value(await sync(`return window.__audio.contexts[${played.context ?? -1}]?.state;`)) };
	check('clicking the row\'s "Play recording" sounds the take, one second of it, to its end; then it stands at the start',
		!played.error && played.time?.endsWith('/ 0:01') && Math.abs(shortEnd.heard - 1) < 0.1 && endedAfter >= 800 && endedAfter < 5000 &&
			shortEnd.player?.time === '0:00 / 0:01' && shortEnd.player?.button === 'Play recording',
		json({ played, shortEnd }));

	const longRow = `tr[data-row-id="${longId}"]`;
	const long = await playRow(longId);
	await sleep(1500);
	const running = await playerOf(longRow);
	// The slider takes the arrow keys: five steps on is five seconds on.
	const slider = await client.wd('POST', `/session/${results.session}/element`, { using: 'css selector', value: `${longRow} input[type=range]` });
	await client.wd('POST', `/session/${results.session}/element/${Object.values(slider)[0]}/value`, { text: '\uE014'.repeat(5) });
	await sleep(300);
	const keyed = await playerOf(longRow);
	const sliderName = value(await sync(`return document.querySelector('${longRow} input[type=range]').getAttribute('aria-label');`));
	// Moved to three seconds before its end, it sounds those seconds and stops at the start.
	const before = value(await sync(`const s = document.querySelector('${longRow} input[type=range]'); s.value = '57';
		s.dispatchEvent(new Event('input', { bubbles: true })); s.dispatchEvent(new Event('change', { bubbles: true }));
		window.__seekAt = performance.now(); return window.__audio.starts.length;`));
	const tail = await until('the long take to end', `document.querySelector('${longRow} .player')?.dataset.state === 'ended' &&
		{ after: performance.now() - window.__seekAt, heard: window.__audio.starts.slice(${before}).reduce((n, s) => n + s.seconds, 0),
			time: document.querySelector('${longRow} .time').textContent }`, 15_000).catch((e) => ({ error: String(e) }));
	const seconds = (t) => (t ?? '').split(' / ')[0].split(':').reduce((n, p) => n * 60 + Number(p), 0);
	check('the one-minute take sounds from its row and runs on; its labelled slider moves it by keyboard; from near its end it plays to the end and stops at the start',
		!long.error && long.time?.endsWith('/ 1:00') && long.max === 60 && running?.state === 'playing' && seconds(running.time) >= 1 &&
			seconds(keyed?.time) >= seconds(running.time) + 5 && sliderName === 'Position in the recording' &&
			Math.abs(tail.heard - 3) < 0.1 && tail.after >= 2500 && tail.after < 8000 && tail.time === '0:00 / 1:00',
		json({ long, running, keyed, sliderName, tail }));

	const figures = { '1 s': played, '1 min': long };
	for (const [length, takeId] of Object.entries(takes)) {
		const row = `tr[data-row-id="${takeId}"]`;
		const r = await playRow(takeId);
		figures[length] = r;
		await sleep(1000);
		await realClick(`${row} button[aria-label="Pause recording"]`);
			const paused = await playerOf(row);
		await sleep(500);
		const still = await playerOf(row);
		// The output runs on a few seconds after a pause, for a play that follows; then it is suspended.
		const output = length === '60 min'
			? await until('the output to be suspended', `window.__audio.contexts[${r.context ?? -1}]?.state === 'suspended' && 'suspended'`, 10_000)
				.catch((e) => String(e))
			: 'not waited for';
		check(`the ${length} take sounds from its row at once, and pausing it stops its clock${length === '60 min' ? ', and the output is suspended once nothing plays' : ''}`,
			!r.error && r.time?.endsWith(length === '10 min' ? '/ 10:00' : '/ 1:00:00') && paused?.state === 'paused' &&
				paused.button === 'Play recording' && still?.time === paused.time && seconds(paused.time) >= 1 && (length !== '60 min' || output === 'suspended'),
			json({ r, paused, still, output }));
	}
	// The time to the sound, and in brackets the part of it until the first stretch was handed over.
	console.log(`info click to playing (ms): ${Object.entries(figures).map(([k, v]) => `${k} take ${v.ms?.toFixed(0)} (${v.handedMs?.toFixed(0)})`).join(', ')}`);

	// --- download through the save dialog -----------------------------------------------------------
	const downloadPath = join(work, 'downloaded.wav');
	const replies = process.env.VOXQUILL_TEST_DIALOG_REPLIES;
	writeFileSync(replies, json({ save: downloadPath }));
	const clicked = await clickIn(`tr[data-row-id="${id}"] button`, 'Download recording');
	const toast = await until('the download toast', `document.body.innerText.includes('Recording downloaded!')`).catch((e) => String(e));
	const dialogCalls = existsSync(`${replies}.calls`) ? readFileSync(`${replies}.calls`, 'utf8') : '';
	check('"Download recording" asks where through the save dialog and writes the take there byte for byte',
		clicked && toast === true && existsSync(downloadPath) && existsSync(take) && sha256(downloadPath) === sha256(take) &&
			dialogCalls.includes(json({ name: `corvane_recording_${id}`, extensions: ['wav'] })),
		json({ clicked, toast, dialogCalls, exists: existsSync(downloadPath) }));
	// The dialog starts in the user's own folder (this private home has no downloads or documents
	// folder) with the file's name and extension filled in.
	const lastCall = (text) => JSON.parse(text.trim().split('\n').at(-1) ?? '{}');
	const asked = lastCall(dialogCalls);
	check('the save dialog opens in the home folder with the recording\'s file name',
		asked.options?.defaultPath === join(process.env.HOME, `corvane_recording_${id}.wav`), json(asked));

	// Closing the dialog without choosing a path is no failure: nothing is written, nothing shown.
	await sleep(5500); // the download toast gone
	writeFileSync(replies, json({ save: null }));
	await clickIn(`tr[data-row-id="${id}"] button`, 'Download recording');
	await sleep(2000);
	const afterCancel = await sync(`return {
		toasts: [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.innerText).filter((t) => /download/i.test(t)) };`);
	const cancelCalls = readFileSync(`${replies}.calls`, 'utf8').trim().split('\n').length;
	check('cancelling the save dialog shows no error and no success',
		cancelCalls === dialogCalls.trim().split('\n').length + 1 && afterCancel.toasts.length === 0, json({ cancelCalls, afterCancel: afterCancel.toasts }));

	// --- the two pages at 500×850 --------------------------------------------------------------------
	await sleep(5500); // toasts gone
	const recLayout = await layout();
	check('recordings page: nothing wider than the window, nothing overlapping',
		recLayout.width === 500 && recLayout.scrollWidth <= 500 && recLayout.clipped.length === 0 && recLayout.overlaps.length === 0, json(recLayout));
	await screenshot('recordings');
	// The same page in a window of a common laptop screen, for a person to look at.
	await client.call('plugin:window|set_size', { value: { width: 1366, height: 768 } });
	await sleep(1000);
	await screenshot('recordings', '1366x768');
	await client.call('plugin:window|set_size', { value: { width: 500, height: 850 } });
	await sleep(1000);

	await run(`${hook} const now = new Date().toISOString();
		A.corvane.tables.transformations.set({ id: 'e2e-t1', title: 'Meeting notes', description: 'Turns a meeting transcript into bullet points with the action items first', createdAt: now, updatedAt: now, _v: 1 });
		await window.goto('/transformations'); return true;`);
	await until('the transformations table', `document.querySelector('tr[data-row-id="e2e-t1"]')`);
	const trLayout = await layout();
	check('transformations page: nothing wider than the window, nothing overlapping',
		trLayout.width === 500 && trLayout.scrollWidth <= 500 && trLayout.clipped.length === 0 && trLayout.overlaps.length === 0, json(trLayout));
	await screenshot('transformations');
	await clickIn('tr[data-row-id="e2e-t1"] button', 'Edit transformation, test transformation, and view run history');
	await until('the editor', `document.querySelector('[data-testid=transformation-editor]')`);
	await clickIn('[data-testid=transformation-dialog] button', 'Add Your First Step');
	const editor = await sync(`const d = document.querySelector('[data-testid=transformation-dialog]').getBoundingClientRect();
		return { left: d.left, right: d.right, top: d.top, bottom: d.bottom, width: innerWidth, height: innerHeight };`);
	check('the transformation editor dialog fits the window',
		editor.left >= 0 && editor.right <= editor.width && editor.top >= 0 && editor.bottom <= editor.height, json(editor));
	await screenshot('transformation-editor');
	await sync(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;`);
	await until('the unsaved-changes question', `document.body.innerText.includes('You have unsaved changes.')`);
	await clickIn('[data-testid=confirmation-dialog] button', 'Leave');

	// --- deleting from the editor removes the row and its markdown file ---------------------------
	await run(`await window.goto('/recordings'); return true;`);
	await until('the row again', `document.querySelector('tr[data-row-id="${id}"]')`);
	// Coming back made the row's player anew, with no audio until it is played again.
	const again = await playRow(id);
	const editDialog = '[data-testid=edit-recording]';
	await clickIn(`tr[data-row-id="${id}"] button`, 'Edit recording');
	await until('the editor\'s play button', `document.querySelector('${editDialog} button[aria-label="Play recording"]')`).catch(() => {});
	const inEditor = await playIn(editDialog);
	// The editor with its player under way, for a person to look at, in both window sizes.
	await screenshot('edit-recording');
	await client.call('plugin:window|set_size', { value: { width: 1366, height: 768 } });
	await sleep(1000);
	await screenshot('edit-recording', '1366x768');
	await client.call('plugin:window|set_size', { value: { width: 500, height: 850 } });
	await sleep(1000);
	await clickIn(`${editDialog} button`, 'Close');
	const closed = await until('the editor to close', `!document.querySelector('${editDialog}') &&
		{ editor: window.__audio.contexts[${inEditor.context ?? -1}]?.state, row: window.__audio.contexts[${again.context ?? -1}]?.state }`)
		.catch((e) => ({ error: String(e) }));
	check('the editor sounds the take through the page\'s output, which stays open for the row\'s player when the editor closes',
		!again.error && !inEditor.error && inEditor.context === again.context && closed.editor !== 'closed',
		json({ again, inEditor, closed }));
	await clickIn(`tr[data-row-id="${id}"] button`, 'Edit recording');
	await until('the editor again', `document.querySelector('${editDialog}')`).catch(() => {});
	const audioPath = join(appRecordings, `${id}.wav`);
	const audioBefore = existsSync(audioPath);
	await clickIn('[data-testid=edit-recording] button', 'Delete');
	await until('the confirmation', `document.querySelector('[data-testid=confirmation-dialog]')`);
	await clickIn('[data-testid=confirmation-dialog] button', 'Delete');
	const gone = await until('the row to go', `!document.querySelector('tr[data-row-id="${id}"]') && !document.querySelector('[data-testid=edit-recording]')`)
		.catch((e) => String(e));
	await waitFor(`${id}.md and its audio to go`, () => !existsSync(mdPath) && !existsSync(audioPath), 10_000).catch(() => {});
	check('deleting from the editor closes it and removes the row, its markdown file and its audio file',
		gone === true && !existsSync(mdPath) && audioBefore && !existsSync(audioPath), json({ gone, md: existsSync(mdPath), audioBefore, audio: existsSync(audioPath) }));

	// --- leaving the page releases the players' audio --------------------------------------------------
	// The players share one output, made once each time the page is shown (twice here); each is
	// closed once the page is left.
	await run(`await window.goto('/'); return true;`);
	await sleep(500);
	const outputs = value(await sync(`return window.__audio.contexts.map((c) => c.state);`));
	check('the recordings page\'s players sound through one output per visit, closed when the page is left', outputs.length === 2 && outputs.every((s) => s === 'closed'), json(outputs));

	// --- a transcription cut short by the end of the program ------------------------------------------
	await run(`${hook} A.recordings.update(args[0], { transcriptionStatus: 'TRANSCRIBING' }); return A.recordings.get(args[0]).transcriptionStatus;`, [longId]);
	await sleep(2000); // stored in IndexedDB
	for (const pid of programPids()) process.kill(Number(pid), 'SIGKILL');
	await client.wd('DELETE', `/session/${results.session}`).catch(() => {});
	await sleep(1000);
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => sync('return !!window.__VOXQUILL_AUTOMATION__ && typeof window.goto === "function"'), 30_000);
	await run(`await window.goto('/recordings'); return true;`);
	const retry = await until('the interrupted row', `(() => { const b = document.querySelector('tr[data-row-id="${longId}"] button[title^="Transcription failed"]');
		return b ? { title: b.title, disabled: b.disabled, status: window.__VOXQUILL_AUTOMATION__.recordings.get(${json(longId)}).transcriptionStatus } : null; })()`, 20_000)
		.catch((e) => ({ error: String(e) }));
	check('a row left transcribing when the program was killed is FAILED after the restart, its Transcribe button enabled',
		retry.status === 'FAILED' && retry.disabled === false && retry.title === 'Transcription failed - click to try again', json(retry));

	// --- with no rows left the empty state is centred in what the frame shows ---------------------
	await run(`${hook} await A.recordings.bulkDelete(A.recordings.sorted.map((r) => r.id)); await window.goto('/recordings'); return true;`);
	const empty = await until('the empty state', `(() => {
		const title = [...document.querySelectorAll('td.empty strong')].find((e) => e.textContent === 'No recordings yet');
		if (!title) return null;
		const text = (el) => { const r = document.createRange(); r.selectNodeContents(el); const b = r.getBoundingClientRect(); return [b.left, b.right]; };
		const frame = title.closest('.frame').getBoundingClientRect();
		return { frame: [frame.left, frame.right], table: title.closest('table').getBoundingClientRect().width,
			title: text(title), description: text(title.nextElementSibling) }; })()`).catch((e) => ({ error: String(e) }));
	const centred = (box) => Array.isArray(box) && box[0] >= empty.frame[0] && box[1] <= empty.frame[1] &&
		Math.abs((box[0] + box[1]) / 2 - (empty.frame[0] + empty.frame[1]) / 2) <= 2;
	check('"No recordings yet" and its hint sit whole and centred in the visible frame, however wide the table',
		empty.table > empty.frame?.[1] - empty.frame?.[0] && centred(empty.title) && centred(empty.description), json(empty));
	await screenshot('recordings-empty');
} catch (e) {
	check('driving the program', false, e.stack || String(e));
} finally {
	writeFileSync(resultFile, JSON.stringify({ failures: checks.failures, ...results }));
}
process.exit(checks.failures ? 1 : 0);
