// Drives the recordings and transformations pages in the real program through WebKitWebDriver
// (started by tables.sh). The recording is made by the native recorder from the private daemon's
// FIFO-fed source and stored as the pipeline stores one; the page is then used as a person would,
// by clicking its controls.
//
//   node tables.mjs <driver url> <program> <work folder> <screenshot folder> <result file>
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, openSync, readFileSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver, waitFor } from './support/webdriver.mjs';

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
// Click on a row's "Play recording" until its audio element plays; answers what the page saw,
// with the time from the click to the first "playing" event.
async function playRow(rowId) {
	await sync(`window.__clickAt = 0; window.__playingAt = 0;
		if (!window.__timing) {
			window.__timing = true;
			document.addEventListener('click', () => (window.__clickAt = performance.now()), true);
			document.addEventListener('playing', () => (window.__playingAt ||= performance.now()), true);
		}
		return true;`);
	await realClick(`tr[data-row-id="${rowId}"] button[aria-label="Play recording"]`);
	return until('the row to play', `(() => { const a = document.querySelector('tr[data-row-id="${rowId}"] audio');
		return a && window.__playingAt && a.currentTime > 0.2 ? { ms: window.__playingAt - window.__clickAt, src: a.src, duration: a.duration, error: a.error && a.error.code } : null; })()`, 30_000)
		.catch((e) => ({ error: String(e) }));
}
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
	// A take of one minute beside it, for the time from the click to the sound.
	const longId = 'e2e-long-take';
	writeFileSync(join(appRecordings, `${longId}.wav`), floatWav(60));
	await run(`${hook} const at = new Date(Date.now() - 60000).toISOString();
		A.recordings.set({ id: args[0], title: 'Long take', recordedAt: at, updatedAt: at, transcript: 'one minute', transcriptionStatus: 'DONE' });
		const make = URL.createObjectURL.bind(URL);
		window.__blobUrls = 0;
		URL.createObjectURL = (b) => (window.__blobUrls++, make(b));
		return true;`, [longId]);
	await run(`await window.goto('/recordings'); return true;`);
	const listed = await until('the row', `(() => { const row = document.querySelector('tr[data-row-id="${id}"]');
		const long = document.querySelector('tr[data-row-id="${longId}"]');
		return row && long ? { title: document.title, text: row.innerText, italic: row.querySelectorAll('i').length,
			play: !!row.querySelector('button[aria-label="Play recording"]'), audio: document.querySelectorAll('tbody audio').length,
			blobUrls: window.__blobUrls } : null; })()`)
		.catch((e) => ({ error: String(e) }));
	check('the recordings page lists the take with its title and transcript as text, and reads no audio before it is played',
		listed.title === 'All Recordings - VoxQuill' && /Tables take/.test(listed.text) && listed.text.includes('The <i>tables</i> take.') &&
			listed.italic === 0 && listed.play && listed.audio === 0 && listed.blobUrls === 0, json(listed));
	const played = await playRow(id);
	check('clicking the row\'s "Play recording" plays the take (about one second long) from a blob URL',
		/^blob:/.test(played.src ?? '') && Math.abs(played.duration - 1) < 0.1 && !played.error, json(played));
	const long = await playRow(longId);
	check('the one-minute take plays from its row', /^blob:/.test(long.src ?? '') && Math.abs(long.duration - 60) < 0.5, json(long));
	console.log(`info click to playing (ms): 1 s take ${played.ms?.toFixed(0)}, 1 min take ${long.ms?.toFixed(0)}`);
	await sync(`document.querySelectorAll('tbody audio').forEach((a) => a.pause()); return true;`);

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
	await playRow(id);
	await sync(`document.querySelectorAll('tbody audio').forEach((a) => a.pause()); return true;`);
	await clickIn(`tr[data-row-id="${id}"] button`, 'Edit recording');
	await until('the editor\'s play button', `document.querySelector('[data-testid=edit-recording] button[aria-label="Play recording"]')`).catch(() => {});
	await realClick('[data-testid=edit-recording] button[aria-label="Play recording"]').catch(() => {});
	const players = await until('the editor\'s player', `(() => {
		const own = document.querySelector('[data-testid=edit-recording] audio');
		const row = document.querySelector('tr[data-row-id="${id}"] audio');
		return own && own.src && row ? { own: own.src, row: row.src, playing: !own.paused } : null; })()`).catch((e) => ({ error: String(e) }));
	check('the editor plays the take from a blob URL of its own, so releasing it leaves the table\'s player alone',
		/^blob:/.test(players.own ?? '') && players.own !== players.row, json(players));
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
	// The first take's row played before the page was left for the transformations page.
	const longUrl = played.src;
	await run(`await window.goto('/'); return true;`);
	const freed = value(await run(`try { await fetch(args[0]); return 'still readable'; } catch (e) { return 'released'; }`, [longUrl]));
	check('leaving the recordings page releases the blob URL a row played from', /^blob:/.test(longUrl ?? '') && freed === 'released', json({ longUrl, freed }));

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
