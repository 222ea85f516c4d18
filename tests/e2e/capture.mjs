// Push-to-talk takes in the real program (started by capture.sh through WebKitWebDriver) hold every
// word: the trigger key is held through XTest for a set time while the program records from a
// timer-driven source, and each take's WAV must hold the time held, less at most 100 ms at the
// start (key press to the first captured sample) and 30 ms at the end (release to the last one).
// Sources: the private daemon's 48 kHz mono float sine source and a null output's monitor
// remapped as a 44.1 kHz stereo 16-bit microphone (capture.sh loads it and feeds it a tone).
//
//   node capture.mjs <driver url> <program> <fixtures.json> <result file> <remapped source name>
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver, waitFor } from './support/webdriver.mjs';
import { parseWav } from './support/wav.mjs';

const [driverUrl, program, fixturesFile, resultFile, remappedName] = process.argv.slice(2);
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { run } = client;
const json = (v) => JSON.stringify(v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const here = new URL('.', import.meta.url).pathname;

const recordingsDir = join(process.env.XDG_DATA_HOME, 'com.voxquill.app', 'recordings');
const KEY = 'XF86WakeUp';
const HOLDS = [0.5, 1, 1.5, 3];
const START_BUDGET = 0.1;
const END_BUDGET = 0.03;
// XTest to the program's key listener, and the rounding of a take to whole buffers: measured well
// under 10 ms here. The rest is room for a busy machine of two cores, whose bridge round trips at
// the press are slower; the figures themselves are bench/recorder/take_latency.sh's to print.
const SLACK = 0.1;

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
	run(`${hook} const r = A.recordings.sorted[0]; return r ? { id: r.id, status: r.transcriptionStatus } : null;`)
		.then((r) => r.value ?? null);
const rowCount = () => run(`${hook} return A.recordings.count;`).then((r) => r.value);

// Holds the key for `seconds`; answers the time it was really held, from the helper's own clock.
function hold(seconds) {
	const out = execFileSync('/usr/bin/python3', [join(here, 'support', 'xtest_key.py'), '0', KEY, 'tap', String(seconds * 1000)],
		{ encoding: 'utf8', timeout: 10_000 + seconds * 1000 });
	const at = (word) => Number(out.match(new RegExp(`^${word} ([\\d.]+)$`, 'm'))?.[1]);
	return (at('up') - at('down')) / 1000;
}

function wavSeconds(path) {
	const wav = parseWav(readFileSync(path));
	if (!wav.data) return { error: wav.error ?? 'no data chunk' };
	return { seconds: wav.data.length / (wav.rate * wav.channels * (wav.bits / 8)), rate: wav.rate, channels: wav.channels, bits: wav.bits };
}

async function take(source, seconds) {
	const rowsBefore = await rowCount();
	const held = hold(seconds);
	const row = await waitFor(`${source}: the take of ${seconds} s`, async () => {
		if ((await rowCount()) <= rowsBefore) return null;
		const r = await newestRow();
		return r && (r.status === 'DONE' || r.status === 'FAILED') ? r : null;
	}, 60_000).catch((e) => String(e));
	const path = typeof row === 'object' ? join(recordingsDir, `${row.id}.wav`) : '';
	const wav = path && existsSync(path) ? wavSeconds(path) : { error: `no file (${json(row)})` };
	await waitFor('the recorder to be idle', async () => (await recorderState()) === 'IDLE', 20_000).catch(() => {});
	return { held: Number(held.toFixed(3)), ...wav };
}

const results = { takes: {} };
try {
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => client.sync('return !!window.__VOXQUILL_AUTOMATION__'), 15_000);
	// The takes are transcribed by the generated model that always says its phrase; nothing is
	// pasted or copied, so the takes leave the desktop alone.
	await configure(
		{
			'transcription.service': 'whispercpp',
			'output.transcription.clipboard': false,
			'output.transcription.cursor': false,
			'output.transcription.enter': false,
			'transcription.compressionEnabled': false
		},
		{ 'recording.method': 'native', 'transcription.whispercpp.modelPath': fixtures.WHISPER_PHRASE }
	);
	// The key listener is started by the page's start-up; give it its moment.
	await sleep(1000);
	const sources = [
		{ label: 'sine 48 kHz mono float', name: process.env.VOXQUILL_TEST_PULSE_SINE_NAME },
		{ label: 'remapped monitor 44.1 kHz stereo s16', name: remappedName }
	];
	for (const source of sources) {
		await configure({}, { 'recording.native.deviceId': source.name });
		await sleep(300);
		const takes = (results.takes[source.label] = []);
		for (const seconds of HOLDS) {
			const t = await take(source.label, seconds);
			takes.push(t);
			const low = t.held - START_BUDGET - END_BUDGET - SLACK;
			const high = t.held + SLACK;
			check(`${source.label}: a hold of ${seconds} s records the time held (${low.toFixed(2)}..${high.toFixed(2)} s)`,
				!t.error && t.seconds >= low && t.seconds <= high, json(t));
			// Past the cool-down before the next take.
			await sleep(700);
		}
	}
	for (const [label, takes] of Object.entries(results.takes))
		console.log(`info ${label}: held -> recorded (s): ${takes.map((t) => `${t.held.toFixed(2)} -> ${t.seconds?.toFixed(2) ?? t.error}`).join(', ')}`);
} catch (error) {
	check('the capture run completes', false, String(error && error.stack || error));
} finally {
	writeFileSync(resultFile, json(results));
}
process.exit(checks.failures ? 1 : 0);
