// Takes one after another in the real program (started by take_flow.sh through WebKitWebDriver).
//
//   node take_flow.mjs <driver url> <program> <fixtures.json> <result file>
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver, waitFor } from './support/webdriver.mjs';
import { feedPipeNoise } from './support/takes.mjs';
import { parseWav } from './support/wav.mjs';

const [driverUrl, program, fixturesFile, resultFile] = process.argv.slice(2);
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { run } = client;
const json = (v) => JSON.stringify(v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const here = new URL('.', import.meta.url).pathname;

const pipeSource = process.env.VOXQUILL_TEST_PULSE_PIPE_SOURCE;
const sineSource = process.env.VOXQUILL_TEST_PULSE_SINE_SOURCE;
const recordingsDir = join(process.env.XDG_DATA_HOME, 'com.voxquill.app', 'recordings');
const PUSH_TO_TALK = 'Alt_L+Shift_L+d';
const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';

const setDefaultSource = (name) => execFileSync('pactl', ['set-default-source', name], { timeout: 10_000 });
/** Zero crossings per second of a take's first channel: about 880 for the 440 Hz sine, thousands for noise. */
function crossingsPerSecond(path) {
	const wav = parseWav(readFileSync(path));
	if (!wav.data) return { error: wav.error ?? 'no data chunk' };
	const width = wav.bits / 8, frame = width * wav.channels;
	const frames = Math.floor(wav.data.length / frame);
	const view = new DataView(wav.data.buffer, wav.data.byteOffset, wav.data.byteLength);
	const at = (i) => (wav.format === 3 ? view.getFloat32(i * frame, true) : view.getInt16(i * frame, true));
	let crossings = 0;
	for (let i = 1; i < frames; i++) if ((at(i - 1) < 0) !== (at(i) < 0)) crossings++;
	return { seconds: frames / wav.rate, perSecond: frames ? Math.round((crossings * wav.rate) / frames) : 0 };
}
const kindOf = (c) => (c.error || c.seconds < 0.2 ? `unreadable (${json(c)})` : c.perSecond < 2000 ? 'sine' : 'noise');

const configure = (workspace, device) =>
	run(`${hook}
		for (const [k, v] of Object.entries(args[0])) A.corvane.kv.set(k, v);
		for (const [k, v] of Object.entries(args[1])) A.deviceConfig.set(k, v);
		return true;`, [workspace, device]);
const recorderState = () =>
	run(`${hook} const r = await A.recorder.getRecorderState.fetch(); return r.error ? 'error' : r.data;`).then((r) => r.value ?? r.error);
const command = (name) => run(`void window.commands[args[0]](); return true;`, [name]);
const wavs = () => (existsSync(recordingsDir) ? readdirSync(recordingsDir).filter((f) => f.endsWith('.wav')) : []);
const programPids = () => readdirSync('/proc').filter((p) => /^\d+$/.test(p)).filter((pid) => {
	try {
		return readFileSync(`/proc/${pid}/cmdline`, 'utf8').startsWith(program) &&
			readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${process.env.HOME}`);
	} catch {
		return false;
	}
});
async function endProgram() {
	await client.wd('DELETE', `/session/${client.session}`).catch(() => {});
	await waitFor('the program to exit', () => programPids().length === 0, 15_000);
}
async function openProgram() {
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => client.sync('return !!window.__VOXQUILL_AUTOMATION__'), 15_000);
}
const key = (chord, action, holdMs = 0) =>
	execFileSync('/usr/bin/python3', [join(here, 'support', 'xtest_key.py'), '0', chord, action, String(holdMs)], { timeout: 10_000 });

/** One take through the recording commands, held `seconds`: answers its WAV file. */
async function take(seconds, during = () => {}) {
	const before = new Set(wavs());
	await command('startManualRecording');
	await waitFor('the take to start', async () => (await recorderState()) === 'RECORDING', 20_000);
	during();
	await sleep(seconds * 1000);
	await command('stopManualRecording');
	await waitFor('the take to stop', async () => (await recorderState()) === 'IDLE', 20_000);
	const made = wavs().filter((f) => !before.has(f));
	return made.length === 1 ? join(recordingsDir, made[0]) : null;
}

/**
 * From the program's launch, taps push-to-talk until a tap records: answers the milliseconds from
 * the launch to that tap's press (the session is opened without waiting for the interface).
 */
async function firstWorkingPushToTalk() {
	const before = new Set(wavs());
	const launched = Date.now();
	const opening = client.open(program).then((s) => (results.session = s));
	let pressedAt = 0;
	const recorded = () => wavs().some((f) => !before.has(f));
	const end = Date.now() + 60_000;
	while (!recorded() && Date.now() < end) {
		pressedAt = Date.now();
		key(PUSH_TO_TALK, 'tap', 120);
		await sleep(80);
	}
	await opening;
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => client.sync('return !!window.__VOXQUILL_AUTOMATION__'), 15_000);
	return recorded() ? pressedAt - launched : null;
}

const results = { figures: {} };
try {
	mkdirSync(recordingsDir, { recursive: true });
	await openProgram();
	// Local transcription by the generated model that always says its phrase: every take completes.
	await configure(
		{
			'transcription.service': 'whispercpp',
			'output.transcription.clipboard': false,
			'output.transcription.cursor': false,
			'transcription.compressionEnabled': false
		},
		{ 'recording.method': 'native', 'recording.native.deviceId': null, 'transcription.whispercpp.modelPath': fixtures.WHISPER_PHRASE }
	);

	// --- no device chosen: every take follows the system's default source of its moment ----------
	setDefaultSource(sineSource);
	// The sine source hands its audio over in large blocks: a long take holds some of it.
	const first = await take(3.5);
	const firstKind = first ? kindOf(crossingsPerSecond(first)) : 'no file';
	setDefaultSource(pipeSource);
	const second = await take(1.5, () => feedPipeNoise(2));
	const secondKind = second ? kindOf(crossingsPerSecond(second)) : 'no file';
	const pinned = await run(`${hook} return A.deviceConfig.get('recording.native.deviceId');`).then((r) => r.value);
	check('with no device chosen a take records from the default source (sine)', firstKind === 'sine', firstKind);
	check('after the default source changes the next take records from the new one (pipe)', secondKind === 'noise', secondKind);
	check('the device setting stays on the default', pinned === null, json(pinned));

	// --- a next take while the last one still holds the side-work gate -------------------------
	// A dictation holds the gate until its transcription call is out (a second or more when the
	// audio is compressed first); here the holds are renewed until the check is done.
	await run(`${hook} window.__e2eHold = { on: true, release: A.sideWork.hold() };
		const renew = () => { if (!window.__e2eHold.on) return; const old = window.__e2eHold.release;
			window.__e2eHold.release = A.sideWork.hold(); old(); setTimeout(renew, 500); };
		setTimeout(renew, 500); return true;`);
	await command('startManualRecording');
	await waitFor('the first take to start', async () => (await recorderState()) === 'RECORDING', 20_000);
	await sleep(500);
	await command('stopManualRecording');
	await waitFor('the first take to stop', async () => (await recorderState()) === 'IDLE', 20_000);
	await command('startManualRecording');
	const next = await waitFor('the next take to start', async () => (await recorderState()) === 'RECORDING', 15_000).catch(String);
	const held = await run(`${hook} return A.sideWork.held;`).then((r) => r.value);
	check('a next take starts while the last one still holds the side-work gate', next === true && held === true, json({ next, held }));
	await run(`window.__e2eHold.on = false; window.__e2eHold.release(); return true;`);
	await command('cancelManualRecording');
	await waitFor('the next take to end', async () => (await recorderState()) === 'IDLE', 20_000).catch(() => {});

	// --- start-up: push-to-talk before the workspace has loaded ---------------------------------
	await configure({ 'transformation.selectedId': null }, { 'recording.native.deviceId': pipeSource });
	await endProgram();
	results.figures.emptyMs = await firstWorkingPushToTalk();
	console.log(`info start → first working push-to-talk, 0 recordings: ${results.figures.emptyMs} ms`);

	// 1,000 recordings with their markdown files, and a stored transformation selection.
	await run(`${hook} await A.corvane.whenReady; const now = new Date().toISOString();
		A.corvane.batch(() => { for (let i = 0; i < 1000; i++)
			A.recordings.set({ id: 'seeded' + String(i).padStart(15, '0'), title: '', recordedAt: now, updatedAt: now,
				transcript: 'Seeded take number ' + i + '.', transcriptionStatus: 'DONE' }); });
		return true;`);
	await waitFor('the 1,000 markdown files', () => readdirSync(recordingsDir).filter((f) => f.startsWith('seeded')).length >= 1000, 120_000);
	const selected = await run(`${hook} const t = A.corvane.tables.transformations; const now = new Date().toISOString();
		const id = 'kept-selection-e2e00'; t.set({ id, title: 'Kept', description: '', createdAt: now, updatedAt: now, _v: 1 });
		A.corvane.kv.set('transformation.selectedId', id); return A.corvane.kv.get('transformation.selectedId');`).then((r) => r.value ?? r.error);
	await endProgram();
	results.figures.thousandMs = await firstWorkingPushToTalk();
	console.log(`info start → first working push-to-talk, 1,000 recordings: ${results.figures.thousandMs} ms`);
	check('push-to-talk works after a start with 1,000 recordings', results.figures.thousandMs !== null);
	// The early take's pipeline has ended (and judged the selection) before the next restart.
	await waitFor('the early take to be transcribed', () =>
		run(`${hook} await A.corvane.whenReady; return A.recordings.sorted.filter((r) => !r.id.startsWith('seeded')).every((r) => r.transcriptionStatus !== 'TRANSCRIBING');`)
			.then((r) => r.value), 60_000).catch(() => {});
	await sleep(1000);
	await endProgram();
	await openProgram();
	const after = await run(`${hook} await A.corvane.whenReady; return A.corvane.kv.get('transformation.selectedId');`).then((r) => r.value ?? r.error);
	check('a take made before the workspace loaded keeps the stored selection over a restart',
		typeof selected === 'string' && after === selected, json({ selected, after }));
} catch (e) {
	check('the suite ran to its end', false, String(e?.stack ?? e));
} finally {
	writeFileSync(resultFile, json(results));
}
process.exit(checks.failures ? 1 : 0);
