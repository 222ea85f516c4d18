// Dictation end to end in the real program (started by dictation.sh through WebKitWebDriver): the
// trigger key is held through XTest while the private PulseAudio daemon's FIFO-fed source plays
// speech-level noise, and on release the recording is transcribed by an engine's generated test
// model and pasted into the text field of a separate X client (dictation_target.py). Checked for
// each engine: the text in the field, the clipboard as it was before, the recording row DONE with
// its transcript, and its markdown file. Then a quick tap must leave no recording running.
//
//   node dictation.mjs <driver url> <program> <fixtures.json> <result file> [screenshot file]
import { execFileSync, spawn } from 'node:child_process';
import { closeSync, existsSync, openSync, readFileSync, symlinkSync, writeFileSync, writeSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, program, fixturesFile, resultFile, screenshotFile] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { run } = client;
const json = (v) => JSON.stringify(v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const fifo = process.env.VOXQUILL_TEST_PULSE_FIFO;
const pipeName = process.env.VOXQUILL_TEST_PULSE_PIPE_NAME;
const recordingsDir = join(process.env.XDG_DATA_HOME, 'com.voxquill.app', 'recordings');
const KEY = 'XF86WakeUp';

// One second of noise at the level of speech (the Parakeet test model reads louder frames as
// control input), written at once: the pipe source passes it on faster than real time.
const samples = new Int16Array(16000);
for (let i = 0, x = 2463534242; i < samples.length; i++) {
	x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
	samples[i] = (x % 19661) - 9830;
}
const feed = () => {
	const fd = openSync(fifo, 'w');
	writeSync(fd, Buffer.from(samples.buffer));
	closeSync(fd);
};

// --- the separate X client with its text field ------------------------------------------------
const target = spawn('/usr/bin/python3', [join(here, 'dictation_target.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
const seen = { xid: 0, text: '', clip: [] };
createInterface({ input: target.stdout }).on('line', (line) => {
	const [name, ...rest] = line.split(' ');
	const value = rest.join(' ');
	if (name === 'xid') seen.xid = Number(value);
	else if (name === 'text') seen.text = JSON.parse(value);
	else if (name === 'clip') seen.clip.push(JSON.parse(value));
});
const tell = (line) => target.stdin.write(`${line}\n`);
async function clipboardNow() {
	const before = seen.clip.length;
	tell('getclip');
	await waitFor('the clipboard read', () => seen.clip.length > before, 10_000);
	return seen.clip.at(-1);
}
// The paste gives the user's clipboard back once the field has fetched the transcript and gone
// quiet, not at the moment the text shows: asked for until it is `expected` (at most 5 s).
async function clipboardBack(expected) {
	let clip;
	await waitFor('the user\'s clipboard back', async () => ((clip = await clipboardNow()) === expected ? true : null), 5_000).catch(() => {});
	return clip;
}
const key = (action, hold = 0) =>
	execFileSync('/usr/bin/python3', [join(here, 'support', 'xtest_key.py'), String(seen.xid), KEY, action, String(hold)], { timeout: 10_000 });

// --- the page ------------------------------------------------------------------------------------
const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';
const configure = (workspace, device) =>
	run(`${hook}
		for (const [k, v] of Object.entries(args[0])) A.corvane.kv.set(k, v);
		for (const [k, v] of Object.entries(args[1])) A.deviceConfig.set(k, v);
		return true;`, [workspace, device]);
const recorderState = () =>
	run(`${hook} const r = await A.recorder.getRecorderState.fetch(); return r.error ? 'error: ' + JSON.stringify(r.error) : r.data;`)
		.then((r) => r.value ?? r.error);
const newestRow = () =>
	run(`${hook} const r = A.recordings.sorted[0]; return r ? { id: r.id, status: r.transcriptionStatus, transcript: r.transcript } : null;`)
		.then((r) => r.value ?? null);
const rowCount = () => run(`${hook} return A.recordings.count;`).then((r) => r.value);
const pulseClients = () =>
	execFileSync('pactl', ['list', 'short', 'source-outputs'], { encoding: 'utf8' }).trim().split('\n').filter(Boolean).length;

// The interface takes a Moonshine folder only by its name, moonshine-{variant}-{lang}.
const moonshineDir = join(dirname(resultFile), 'moonshine-tiny-en');
symlinkSync(fixtures.MOONSHINE_DIR, moonshineDir);
// What the toasts on screen say, for the detail of a failed check.
const toasts = () =>
	client.sync(`return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.innerText.replace(/\\s+/g, ' ').trim());`).catch(String);

const engines = [
	{
		name: 'Whisper',
		service: 'whispercpp',
		device: { 'transcription.whispercpp.modelPath': fixtures.WHISPER_PHRASE },
		text: fixtures.WHISPER_PHRASE_TEXT
	},
	{
		name: 'Parakeet',
		service: 'parakeet',
		device: { 'transcription.parakeet.modelPath': fixtures.PARAKEET_DIR },
		text: fixtures.PARAKEET_COMMAND_TEXT
	},
	{
		name: 'Moonshine',
		service: 'moonshine',
		device: { 'transcription.moonshine.modelPath': moonshineDir },
		text: fixtures.MOONSHINE_TEXT
	}
];

const results = { timings: {} };
try {
	await waitFor('the target window', () => seen.xid, 15_000);
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => client.sync('return !!window.__VOXQUILL_AUTOMATION__'), 15_000);

	// The clipboard step is off so that what the paste leaves behind is the user's own clipboard.
	await configure(
		{
			'output.transcription.clipboard': false,
			'output.transcription.cursor': true,
			'output.transcription.enter': false,
			'transcription.compressionEnabled': false
		},
		{ 'recording.method': 'native', 'recording.native.deviceId': pipeName }
	);
	// The key listener is started by the page's start-up; give it its moment.
	await sleep(1000);

	for (const engine of engines) {
		await configure({ 'transcription.service': engine.service }, engine.device);
		tell('clear');
		const original = `kept clipboard for ${engine.name}`;
		tell(`clip ${json(original)}`);
		await waitFor('the clipboard set', () => seen.clip.at(-1) === original, 10_000);
		const rowsBefore = await rowCount();

		key('press');
		const recording = await waitFor(`${engine.name}: the recording to start`, async () => (await recorderState()) === 'RECORDING', 20_000)
			.catch((e) => String(e));
		check(`${engine.name}: holding ${KEY} starts a recording`, recording === true, json(recording));
		feed();
		await sleep(1200);
		const released = Date.now();
		key('release');

		// The text, or a failed row (so a failure does not wait out the whole bound).
		const outcome = await waitFor(`${engine.name}: the text in the field`, async () => {
			if (seen.text.trim() === engine.text) return 'pasted';
			const failed = (await rowCount()) > rowsBefore && (await newestRow())?.status === 'FAILED';
			return failed ? 'failed' : null;
		}, 90_000).catch(() => 'timed out');
		const pasted = outcome === 'pasted';
		results.timings[engine.name] = Date.now() - released;
		check(`${engine.name}: the transcript is pasted into the other program's field`, pasted,
			json({ field: seen.text, expected: engine.text, ...(pasted ? {} : { toasts: await toasts() }) }));

		const row = await waitFor(`${engine.name}: the row`, async () => {
			const r = await newestRow();
			return r && r.status === 'DONE' ? r : null;
		}, 30_000).catch(() => newestRow());
		check(`${engine.name}: the recording row is DONE with the transcript`,
			row?.status === 'DONE' && row.transcript.trim() === engine.text && (await rowCount()) === rowsBefore + 1, json(row));
		const md = row ? join(recordingsDir, `${row.id}.md`) : '';
		const mdOk = await waitFor(`${engine.name}: the markdown file`, () => existsSync(md) && readFileSync(md, 'utf8').includes(engine.text), 15_000)
			.then(() => true, () => false);
		check(`${engine.name}: the recording's markdown file holds the transcript`, mdOk, md);
		const audio = row ? existsSync(join(recordingsDir, `${row.id}.wav`)) : false;
		check(`${engine.name}: the recording's audio is kept beside it`, audio, row?.id ?? '');
		const clip = await clipboardBack(original);
		check(`${engine.name}: the clipboard holds what it held before the paste`, clip === original, json(clip));
		check(`${engine.name}: no recording runs afterwards`, (await recorderState()) === 'IDLE');
		// Past the cool-down before the next take.
		await sleep(1000);
	}

	// --- a quick tap ---------------------------------------------------------------------------------
	const rowsBefore = await rowCount();
	key('tap', 20);
	// Long enough for a start on this machine to finish and for the owed stop to follow it.
	await sleep(4000);
	const state = await recorderState();
	check(`a tap of ${KEY} (released within 50 ms) leaves no recording running`, state === 'IDLE', json(state));
	check('no capture stream stays open on the sound server after the tap', pulseClients() === 0, String(pulseClients()));
	const tapRows = (await rowCount()) - rowsBefore;
	check('the tap makes at most one recording', tapRows <= 1, String(tapRows));
	if (tapRows === 1) {
		const row = await waitFor('the tap row to settle', async () => {
			const r = await newestRow();
			return r && (r.status === 'DONE' || r.status === 'FAILED') ? r : null;
		}, 60_000).catch(() => newestRow());
		check('the tap\'s recording ran through the pipeline to its end', row?.status === 'DONE' || row?.status === 'FAILED', json(row));
	}

	// --- a take with no sound at all: nothing to paste -------------------------------------------------
	// The pipe source gives only what is written to its FIFO, so a hold without feeding it records
	// no sample. With the clipboard step on, an empty text must leave the user's clipboard alone.
	await configure({ 'transcription.service': 'whispercpp', 'output.transcription.clipboard': true }, engines[0].device);
	await sleep(1000);
	tell('clear');
	const kept = 'kept through an empty take';
	tell(`clip ${json(kept)}`);
	await waitFor('the clipboard set', () => seen.clip.at(-1) === kept, 10_000);
	const emptyBefore = await rowCount();
	key('press');
	await waitFor('the empty take to start', async () => (await recorderState()) === 'RECORDING', 20_000).catch(() => {});
	await sleep(800);
	key('release');
	const emptyRow = await waitFor('the empty take\'s row', async () => {
		const r = (await rowCount()) > emptyBefore ? await newestRow() : null;
		return r && (r.status === 'DONE' || r.status === 'FAILED') ? r : null;
	}, 60_000).catch(() => newestRow());
	const said = await waitFor('the outcome toast', async () => {
		const t = await toasts();
		return Array.isArray(t) && t.some((x) => /Nothing was transcribed|Recording transcribed/.test(x)) ? t : null;
	}, 15_000).catch(() => toasts());
	const emptyClip = await clipboardNow();
	check('an empty take leaves the clipboard and the field as they were, and says nothing was transcribed',
		emptyRow?.status === 'DONE' && emptyRow.transcript === '' && emptyClip === kept && seen.text === '' &&
			json(said).includes('Nothing was transcribed') && !json(said).includes('Recording transcribed'),
		json({ emptyRow, emptyClip, field: seen.text, said }));
	await configure({ 'output.transcription.clipboard': false }, {});

	// The home page follows the pipeline: its history lists every dictated text.
	await client.sync(`const b = [...document.querySelectorAll('button')].find((b) => b.innerText.trim() === 'Show History'); b && b.click(); return !!b;`);
	const listed = await waitFor('the history on the home page', async () => {
		const body = await client.sync('return document.body.innerText');
		return engines.every((e) => body.includes(e.text)) ? true : null;
	}, 15_000).catch(() => false);
	check('the home page\'s history lists the three dictations', listed === true);

	if (screenshotFile) {
		await sleep(500);
		const png = await client.wd('GET', `/session/${results.session}/screenshot`);
		writeFileSync(screenshotFile, Buffer.from(png, 'base64'));
		console.log(`info home page picture: ${screenshotFile}`);
	}
	// --- a target that reads the clipboard late --------------------------------------------------------
	// The paste gives the user's clipboard back only once the target has fetched the transcript, so
	// a slow application still pastes the transcript, and the user's copy is back afterwards.
	// After the history check: these takes would push the engines' rows out of the home page's list.
	await configure({ 'transcription.service': 'whispercpp', 'output.transcription.clipboard': false }, engines[0].device);
	for (const late of [0, 200, 500, 1000]) {
		tell('clear');
		tell(`late ${late}`);
		const mine = `the user's copy before a target ${late} ms late`;
		tell(`clip ${json(mine)}`);
		await waitFor('the clipboard set', () => seen.clip.at(-1) === mine, 10_000);
		tell('focus');
		key('press');
		await waitFor(`${late} ms late: the recording to start`, async () => (await recorderState()) === 'RECORDING', 20_000).catch(() => {});
		feed();
		await sleep(1200);
		key('release');
		const field = await waitFor(`${late} ms late: a paste in the field`, () => (seen.text.trim() ? seen.text.trim() : null), 90_000)
			.catch(() => seen.text);
		const clip = await clipboardBack(mine);
		check(`a target that reads the clipboard ${late} ms late pastes the transcript, and the user's copy comes back`,
			field === engines[0].text && clip === mine, json({ field, clip }));
		await sleep(1000);
	}
	tell('late 0');

	console.log(`info key release to text in the field (ms): ${json(results.timings)}`);
} catch (error) {
	check('the dictation run completes', false, String(error && error.stack || error));
} finally {
	target.stdin.end();
	target.kill();
	writeFileSync(resultFile, json(results));
}
process.exit(checks.failures ? 1 : 0);
