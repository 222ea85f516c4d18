// One run of the take-latency bench (take_latency.sh): push-to-talk takes on three sources, each
// compared with the key's own press and release times.
//
//   node take_latency.mjs <driver url> <program> <fixtures.json> <result file> <remapped name> <takes>
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { driver, waitFor } from '../../tests/e2e/support/webdriver.mjs';
import { feedPipeNoise, openForQuietTakes, takeHooks } from '../../tests/e2e/support/takes.mjs';
import { parseWav, wavSeconds } from '../../tests/e2e/support/wav.mjs';

const [driverUrl, program, fixturesFile, resultFile, remappedName, takesArg] = process.argv.slice(2);
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const client = driver(driverUrl);
const { run } = client;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xtestKey = new URL('../../tests/e2e/support/xtest_key.py', import.meta.url).pathname;
const recordingsDir = join(process.env.XDG_DATA_HOME, 'com.voxquill.app', 'recordings');
const logFile = join(process.env.XDG_STATE_HOME, 'com.voxquill.app', 'logs', 'voxquill.log');
const HOLDS = [0.5, 1, 1.5, 3];
const takes = Number(takesArg) || 4;

const { configure, recorderState, newestRow, rowCount } = takeHooks(run);

// The program's account of its takes, in order: "Take: frames a..b at r Hz; first frame captured at
// t1, last at t2 (ms since the epoch); the stop waited w ms".
const takeLines = () =>
	[...readFileSync(logFile, 'utf8').matchAll(/Take: frames (\d+)\.\.(\d+) at (\d+) Hz; first frame captured at (\d+), last at (\d+) .*?waited (\d+) ms/g)]
		.map((m) => ({ first: Number(m[4]), last: Number(m[5]), waited: Number(m[6]) }));

async function take(seconds, pipe) {
	const before = takeLines().length;
	const rowsBefore = await rowCount();
	const key = execFileSync('/usr/bin/python3', [xtestKey, '0', 'XF86WakeUp', 'press'], { encoding: 'utf8', timeout: 10_000 });
	const down = Number(key.match(/^down ([\d.]+)$/m)[1]);
	// The pipe source plays what is written the moment it is written, so its noise goes in once the
	// recording runs (written before, it would be audio from before the take).
	if (pipe) {
		await waitFor('the recording', () => recorderState().then((s) => s === 'RECORDING'), 10_000);
		feedPipeNoise(seconds / 2);
	}
	await sleep(Math.max(0, down + seconds * 1000 - Date.now()));
	const up = Number(execFileSync('/usr/bin/python3', [xtestKey, '0', 'XF86WakeUp', 'release'], { encoding: 'utf8', timeout: 10_000 })
		.match(/^up ([\d.]+)$/m)[1]);
	const row = await waitFor('the take', async () => {
		if ((await rowCount()) <= rowsBefore) return null;
		const r = await newestRow();
		return r && (r.status === 'DONE' || r.status === 'FAILED') ? r : null;
	}, 60_000);
	const line = await waitFor('the take in the log', () => takeLines()[before] ?? null, 10_000);
	const recorded = wavSeconds(parseWav(readFileSync(join(recordingsDir, `${row.id}.wav`))));
	return {
		held: (up - down) / 1000,
		recorded,
		pressToFirst: line.first - down,
		releaseToLast: line.last - up,
		stopWaited: line.waited
	};
}

const results = {};
try {
	results.session = await openForQuietTakes(client, program, fixtures);
	const sources = [
		{ label: 'sine 48 kHz', name: process.env.VOXQUILL_TEST_PULSE_SINE_NAME },
		{ label: 'remapped monitor 44.1 kHz stereo', name: remappedName },
		{ label: 'pipe (FIFO) 16 kHz', name: process.env.VOXQUILL_TEST_PULSE_PIPE_NAME, pipe: true }
	];
	console.log('source                              held s  recorded s  press->first ms  release->last ms  stop waited ms');
	for (const source of sources) {
		await configure({}, { 'recording.native.deviceId': source.name });
		await sleep(300);
		for (let i = 0; i < takes; i++) {
			const t = await take(HOLDS[i % HOLDS.length], source.pipe);
			(results[source.label] ??= []).push(t);
			console.log(`${source.label.padEnd(34)} ${t.held.toFixed(3).padStart(7)} ${t.recorded.toFixed(3).padStart(11)} ` +
				`${String(Math.round(t.pressToFirst)).padStart(16)} ${String(Math.round(t.releaseToLast)).padStart(17)} ${String(t.stopWaited).padStart(15)}`);
			await sleep(700);
		}
	}
	for (const [label, list] of Object.entries(results)) {
		if (!Array.isArray(list)) continue;
		const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
		console.log(`${label}: median press->first ${Math.round(median(list.map((t) => t.pressToFirst)))} ms, ` +
			`median release->last ${Math.round(median(list.map((t) => t.releaseToLast)))} ms, ` +
			`median stop wait ${median(list.map((t) => t.stopWaited))} ms`);
	}
} catch (error) {
	console.log(`take_latency: the run did not complete: ${error && error.stack || error}`);
} finally {
	writeFileSync(resultFile, JSON.stringify(results));
}
