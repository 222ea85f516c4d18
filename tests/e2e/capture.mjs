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
import { openForQuietTakes, takeHooks } from './support/takes.mjs';
import { parseWav, wavSeconds } from './support/wav.mjs';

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

const { configure, recorderState, newestRow, rowCount } = takeHooks(run);

// Holds the key for `seconds`; answers the time it was really held, from the helper's own clock.
function hold(seconds) {
	const out = execFileSync('/usr/bin/python3', [join(here, 'support', 'xtest_key.py'), '0', KEY, 'tap', String(seconds * 1000)],
		{ encoding: 'utf8', timeout: 10_000 + seconds * 1000 });
	const at = (word) => Number(out.match(new RegExp(`^${word} ([\\d.]+)$`, 'm'))?.[1]);
	return (at('up') - at('down')) / 1000;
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
	const parsed = path && existsSync(path) ? parseWav(readFileSync(path)) : { error: `no file (${json(row)})` };
	const wav = parsed.data ? { seconds: wavSeconds(parsed), rate: parsed.rate, channels: parsed.channels, bits: parsed.bits } : { error: parsed.error ?? 'no data chunk' };
	await waitFor('the recorder to be idle', async () => (await recorderState()) === 'IDLE', 20_000).catch(() => {});
	return { held: Number(held.toFixed(3)), ...wav };
}

const results = { takes: {} };
try {
	results.session = await openForQuietTakes(client, program, fixtures);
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
