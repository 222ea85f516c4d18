// The sound cues of a take, as the sound server gets them (started by cues.sh through WebKitWebDriver).
// The default sink's monitor is recorded during takes started and stopped three ways (the trigger
// key held through XTest, the toggle shortcut pressed twice, the record button clicked twice), with
// every cue on; in each take the start cue must sound while the take runs, the stop cue after the
// release and before the completion bell, and the bell after that. Each cue is found by matching its
// clip, so a bell that follows the stop cue closely is still told from it. The delays from press and
// release to each cue are printed.
//
//   node cues.mjs <driver url> <program> <fixtures.json> <result file>
import { execFileSync } from 'node:child_process';
import { closeSync, openSync, readFileSync, writeFileSync, writeSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { checker, driver, waitFor } from './support/webdriver.mjs';
import { recordMonitor } from './support/sink_monitor.mjs';

const [driverUrl, program, fixturesFile, resultFile] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { run } = client;
const json = (v) => JSON.stringify(v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// The classic theme's clips, as the program plays them: the start and stop cues and the bell.
const assets = join(here, '..', '..', 'ui', 'src', 'lib', 'services', 'sound', 'assets');
const clips = Object.fromEntries(
	Object.entries({ start: 'button-press.wav', stop: 'blip.wav', bell: 'bell.wav' }).map(([cue, file]) => [cue, readFileSync(join(assets, file))])
);

// A second of quiet noise through the FIFO source, so that each take holds audio to transcribe
// (the phrase model says its phrase whatever it hears); quiet, so it can never pass for a cue.
const feed = () => {
	const samples = new Int16Array(16000);
	for (let i = 0, x = 2463534242; i < samples.length; i++) {
		x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
		samples[i] = (x % 2001) - 1000;
	}
	const fd = openSync(process.env.VOXQUILL_TEST_PULSE_FIFO, 'w');
	writeSync(fd, Buffer.from(samples.buffer));
	closeSync(fd);
};

const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';
const configure = (workspace, device) =>
	run(`${hook}
		for (const [k, v] of Object.entries(args[0])) A.corvane.kv.set(k, v);
		for (const [k, v] of Object.entries(args[1])) A.deviceConfig.set(k, v);
		return true;`, [workspace, device]);
const recorderState = () =>
	run(`${hook} const r = await A.recorder.getRecorderState.fetch(); return r.error ? 'error' : r.data;`).then((r) => r.value);
const newestRow = () =>
	run(`${hook} const r = A.recordings.sorted[0]; return r ? { id: r.id, status: r.transcriptionStatus } : null;`).then((r) => r.value ?? null);
const rowCount = () => run(`${hook} return A.recordings.count;`).then((r) => r.value);
// XTest, with no window focused: the trigger key and the global shortcut are seen wherever the focus
// is. Answers the instant the key (the chord's last key) went down, or came up on a release.
const key = (keys, action) => {
	const out = execFileSync('/usr/bin/python3', [join(here, 'support', 'xtest_key.py'), '0', keys, action], {
		timeout: 10_000,
		encoding: 'utf8'
	});
	return Number(/^(?:down|up) ([\d.]+)$/m.exec(out)[1]);
};
// Answers the instant of the click, on the page's clock (which, like ours, counts from the epoch).
const clickRecord = async () =>
	client.sync(`document.querySelector('[data-testid=record-button]').click(); return performance.timeOrigin + performance.now();`);

// Each way of making a take: what starts it and what stops it, answering the instant of each.
const ways = [
	{ name: 'push-to-talk', start: () => key('XF86WakeUp', 'press'), stop: () => key('XF86WakeUp', 'release') },
	{ name: 'toggle shortcut', start: () => key('Control_L+Shift_L+F8', 'tap'), stop: () => key('Control_L+Shift_L+F8', 'tap') },
	{ name: 'record button', start: clickRecord, stop: clickRecord }
];

const results = { takes: {} };
let monitor = null;
try {
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => client.sync('return !!window.__VOXQUILL_AUTOMATION__'), 15_000);
	await configure(
		{
			'transcription.service': 'whispercpp',
			'output.transcription.clipboard': false,
			'output.transcription.cursor': false,
			'transcription.compressionEnabled': false,
			'sound.theme': 'classic'
		},
		{
			'recording.method': 'native',
			'recording.native.deviceId': process.env.VOXQUILL_TEST_PULSE_PIPE_NAME,
			'transcription.whispercpp.modelPath': fixtures.WHISPER_PHRASE
		}
	);
	const switches = await run(`${hook} return Object.fromEntries(['manualStart', 'manualStop', 'transcriptionComplete'].map((k) => [k, A.corvane.kv.get('sound.' + k)]));`);
	check('every cue of a manual take is on (the defaults)', Object.values(switches.value ?? {}).every((v) => v === true), json(switches));
	// The shortcuts and the key listener are registered by the page's start-up.
	await waitFor('the toggle shortcut', async () =>
		(await client.call('plugin:global-shortcut|is_registered', { shortcut: 'Control+Shift+F8' })).value === true, 20_000);
	await sleep(1000);

	monitor = recordMonitor();
	const monitorStarted = Date.now();
	await waitFor('the monitor recording', () => monitor.started(), 10_000);
	const takes = [];
	for (const way of ways) {
		const before = await rowCount();
		const pressed = await way.start();
		await waitFor(`${way.name}: the take to start`, async () => (await recorderState()) === 'RECORDING', 20_000).catch(() => {});
		feed();
		await sleep(1500);
		const released = await way.stop();
		const row = await waitFor(`${way.name}: the take's row to settle`, async () => {
			const r = (await rowCount()) > before ? await newestRow() : null;
			return r && (r.status === 'DONE' || r.status === 'FAILED') ? r : null;
		}, 60_000).catch(() => null);
		takes.push({ way: way.name, pressed, released, row });
		// The bell, and the cool-down before the next take.
		await sleep(2500);
	}
	const { sounds, cues, timing } = await monitor.stop(clips);
	// Kept on request, to look at what the sink played.
	if (process.env.VOXQUILL_E2E_MONITOR_FILE) writeFileSync(process.env.VOXQUILL_E2E_MONITOR_FILE, monitor.pcm());
	monitor = null;
	const origin = takes[0].pressed;
	const relative = (list, from) => list.map(({ at, ...rest }) => ({ at: Math.round(at - from), ...rest }));
	results.sounds = relative(sounds, origin);
	results.cues = relative(cues, origin);
	console.log(`info sounds from the first press (ms): ${json(results.sounds)}`);
	console.log(`info cues from the first press (ms): ${json(results.cues)}`);
	const failuresBefore = checks.failures;

	for (const take of takes) {
		const next = takes[takes.indexOf(take) + 1]?.pressed ?? Infinity;
		const within = cues.filter((c) => c.at >= take.pressed - 50 && c.at < next - 50);
		const start = within.find((c) => c.clip === 'start' && c.at < take.released);
		const afterRelease = within.filter((c) => c.at >= take.released - 50);
		const stop = afterRelease.find((c) => c.clip === 'stop');
		const bell = afterRelease.find((c) => c.clip === 'bell' && (!stop || c.at > stop.at));
		const figures = {
			pressToStartCue: start ? Math.round(start.at - take.pressed) : null,
			releaseToStopCue: stop ? Math.round(stop.at - take.released) : null,
			releaseToBell: bell ? Math.round(bell.at - take.released) : null
		};
		results.takes[take.way] = figures;
		console.log(`info ${take.way}: ${json(figures)} (ms; row ${json(take.row)})`);
		check(`${take.way}: the take ran to a transcript`, take.row?.status === 'DONE', json(take.row));
		// Whole, or nearly: a cue whose beginning the sink dropped as late matches its clip less well
		// (about 0.9 with its first 20 ms gone), or not at all.
		check(`${take.way}: the whole start cue reaches the sound server while the take runs`, start?.score >= 0.85,
			json(relative(within, take.pressed)));
		check(`${take.way}: the whole stop cue reaches the sound server after the release, before the bell`,
			stop?.score >= 0.85 && (!bell || stop.at < bell.at), json(relative(afterRelease, take.released)));
		check(`${take.way}: the completion bell follows`, bell !== undefined);
	}
	if (checks.failures > failuresBefore) {
		// Where the takes were and how the recording kept time: a late program and a wrong clock differ here.
		const instants = takes.map((t) => ({ way: t.way, pressed: Math.round(t.pressed - origin), released: Math.round(t.released - origin) }));
		console.log(`info takes from the first press (ms): ${json(instants)}`);
		console.log(`info the monitor recording's clock: ${json({ ...timing, firstPressMs: Math.round(origin - monitorStarted) })}`);
	}
} catch (error) {
	check('the suite ran to its end', false, String(error?.stack ?? error));
} finally {
	if (monitor) await monitor.stop();
	writeFileSync(resultFile, json({ session: client.session, ...results }));
}
process.exit(checks.failures === 0 ? 0 : 1);
