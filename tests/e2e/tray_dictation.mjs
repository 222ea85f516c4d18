// Drives the real program through WebKitWebDriver (started by tray_dictation.sh): a dictation
// started and stopped from the tray while the user's text field, in a separate X client
// (dictation_target.py), has the focus; then Quit while a clipboard manager that never answers
// owns CLIPBOARD_MANAGER. One line per check; exits 1 on any failure.
//
//   node tray_dictation.mjs <driver url> <program> <source root> <silent manager> <fixtures.json> <result file>
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { closeSync, openSync, readFileSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { endHelpers, helper } from './support/helper.mjs';
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, program, root, managerProgram, fixturesFile, resultFile] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { sync, run } = client;
const json = (v) => JSON.stringify(v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));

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

const mainMapped = () => {
	try {
		const info = execFileSync('xwininfo', ['-name', 'VoxQuill'], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
		return /Map State: IsViewable/.test(info);
	} catch {
		return false;
	}
};
// Whether the X input focus is in window `xid` (or one of its children), with what the server says.
const focusIn = (xid) => {
	const r = spawnSync('/usr/bin/python3', [join(root, 'tests/e2e/app_x11.py'), 'focus-within', String(xid)], { encoding: 'utf8', timeout: 10_000 });
	return { inside: r.status === 0, said: r.stdout.trim() };
};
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

// --- the user's application: one text field ------------------------------------------------------
const target = spawn('/usr/bin/python3', [join(root, 'tests/e2e/dictation_target.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
const seen = { xid: 0, text: '', clip: [], focused: 0 };
createInterface({ input: target.stdout }).on('line', (line) => {
	const [name, ...rest] = line.split(' ');
	const value = rest.join(' ');
	if (name === 'xid') seen.xid = Number(value);
	else if (name === 'text') seen.text = JSON.parse(value);
	else if (name === 'clip') seen.clip.push(JSON.parse(value));
	else if (name === 'focused') seen.focused++;
});
const tell = (line) => target.stdin.write(`${line}\n`);
async function clipboardNow() {
	const before = seen.clip.length;
	tell('getclip');
	await waitFor('the clipboard read', () => seen.clip.length > before, 10_000);
	return seen.clip.at(-1);
}

const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';
const invoke = `const invoke = async (cmd, a = {}) => { const r = await window.__VOXQUILL_IPC__.post({ cmd, args: a }); if (!r.ok) throw r.error; return r.value; };`;
const configure = (workspace, device) =>
	run(`${hook}
		for (const [k, v] of Object.entries(args[0])) A.corvane.kv.set(k, v);
		for (const [k, v] of Object.entries(args[1])) A.deviceConfig.set(k, v);
		return true;`, [workspace, device]);
const recorderState = () =>
	run(`${hook} const r = await A.recorder.getRecorderState.fetch(); return r.error ? 'error' : r.data;`).then((r) => r.value ?? r.error);

const results = {};
try {
	const watcher = helper([`${root}/tests/platform/plugins/tray/sni_watcher.py`, '--timeout', '280']);
	check('the test tray host is up', (await watcher.nextLine()) === 'ready');
	const readTray = async () => {
		watcher.stdin.write('\n');
		return JSON.parse((await watcher.nextLine()) ?? '[]').find((i) => i.id === 'voxquill-tray');
	};
	const clickTray = async (label) => {
		watcher.stdin.write(`click ${label}\n`);
		await watcher.nextLine();
	};

	await waitFor('the target window', () => seen.xid, 15_000);
	results.session = await client.open(program);
	writeFileSync(resultFile, json(results));
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => sync('return !!window.__VOXQUILL_AUTOMATION__'), 15_000);
	await waitFor('the tray', async () => ((await readTray())?.title ? true : null), 15_000);

	await configure(
		{
			'transcription.service': 'whispercpp',
			'output.transcription.clipboard': false,
			'output.transcription.cursor': true,
			'output.transcription.enter': false,
			'transcription.compressionEnabled': false
		},
		{
			'recording.method': 'native',
			'recording.native.deviceId': process.env.VOXQUILL_TEST_PULSE_PIPE_NAME,
			'transcription.whispercpp.modelPath': fixtures.WHISPER_PHRASE
		}
	);
	// The main window closed to the tray, as a user leaves it while working elsewhere.
	await run(`${invoke} await invoke('plugin:window|hide', { label: 'main' }); return true;`);
	await waitFor('the main window to unmap', () => !mainMapped(), 10_000);
	await sleep(1000);

	// --- "Start Dictation" twice with the user's field focused ---------------------------------------
	const kept = "the user's own clipboard";
	tell(`clip ${json(kept)}`);
	await waitFor('the clipboard set', () => seen.clip.at(-1) === kept, 10_000);
	tell('focus');
	await waitFor('the field focused', () => seen.focused > 0, 10_000);
	const before = focusIn(seen.xid);
	check('the user\'s text field has the focus before the dictation', before.inside, before.said);

	await clickTray('Start Dictation');
	const recording = await waitFor('the recording to start', async () => ((await recorderState()) === 'RECORDING' ? true : null), 20_000)
		.catch(() => recorderState());
	check('"Start Dictation" in the tray starts a recording', recording === true, json(recording));
	const shown = await waitFor('the main window on screen', () => mainMapped(), 10_000).catch(() => false);
	check('"Start Dictation" shows the main window', shown === true);
	// Past the moment the old path moved the focus (within 0.5 s).
	await sleep(1000);
	const during = focusIn(seen.xid);
	check('the focus stays in the user\'s field while the main window shows', during.inside, during.said);

	feed();
	await sleep(1200);
	await clickTray('Start Dictation');
	const text = fixtures.WHISPER_PHRASE_TEXT;
	const landed = await waitFor('the phrase in the field', () => (seen.text.trim() === text ? true : null), 90_000).catch(() => false);
	check('the second "Start Dictation" stops, and the phrase lands in the user\'s field', landed === true,
		json({ field: seen.text, expected: text }));
	const after = focusIn(seen.xid);
	check('the focus is still in the user\'s field after the paste', after.inside, after.said);
	// Given back once the field has fetched the transcript and gone quiet: not at the same moment
	// the text shows, so asked for until it is back (or the hand-back's bound has long passed).
	let clip;
	await waitFor('the user\'s clipboard back', async () => ((clip = await clipboardNow()) === kept ? true : null), 5_000).catch(() => {});
	check('the user\'s clipboard is given back after the paste', clip === kept, json(clip));

	// --- Quit with a clipboard manager that never answers --------------------------------------------
	// What the paste gave back is now this program's to hand over at exit.
	const manager = spawn(managerProgram, ['silent'], { stdio: ['ignore', 'pipe', 'inherit'] });
	const managerLines = [];
	createInterface({ input: manager.stdout }).on('line', (line) => managerLines.push(line));
	try {
		await waitFor('the silent clipboard manager', () => managerLines.includes('READY'), 10_000);
		const asked = Date.now();
		await clickTray('Quit VoxQuill');
		const gone = await waitFor('the program to end', () => (ours().length === 0 ? true : null), 20_000).then(() => true, () => false);
		const took = Date.now() - asked;
		results.quitMs = took;
		console.log(`info Quit to the end of the process with a manager that never answers: ${took} ms`);
		// Generous against load; GTK's own wait alone is 10 s.
		check('Quit ends the program within 5 s although the clipboard manager never answers', gone && took < 5000, `${took} ms`);
		check('the program asked the manager to keep the clipboard before it ended', managerLines.includes('ASKED'), json(managerLines));
	} finally {
		manager.kill();
	}
} catch (error) {
	check('the suite ran to its end', false, String(error?.stack ?? error));
} finally {
	endHelpers();
	target.stdin.end();
	target.kill();
	writeFileSync(resultFile, json(results));
}
process.exit(checks.failures ? 1 : 0);
