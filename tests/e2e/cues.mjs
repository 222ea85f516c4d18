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

	// Each take is recorded on its own, from before the press to after the bell, so that a recording's
	// clock answers for one take only; within it the cues are told apart by their clips and their order.
	for (const way of ways) {
		monitor = recordMonitor();
		const monitorStarted = Date.now();
		await waitFor('the monitor recording', () => monitor.started(), 10_000);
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
		// The bell, and the cool-down before the next take.
		await sleep(2500);
		const { sounds, cues, timing } = await monitor.stop(clips);
		// Kept on request, to look at what the sink played.
		if (process.env.VOXQUILL_E2E_MONITOR_FILE)
			writeFileSync(`${process.env.VOXQUILL_E2E_MONITOR_FILE}.${ways.indexOf(way)}`, monitor.pcm());
		monitor = null;

		const relative = (list, from) => list.map(({ at, ...rest }) => ({ at: Math.round(at - from), ...rest }));
		const start = cues.find((c) => c.clip === 'start');
		const stop = cues.find((c) => c.clip === 'stop' && (!start || c.at > start.at));
		const bell = cues.find((c) => c.clip === 'bell' && (!stop || c.at > stop.at));
		const figures = {
			pressToStartCue: start ? Math.round(start.at - pressed) : null,
			releaseToStopCue: stop ? Math.round(stop.at - released) : null,
			releaseToBell: bell ? Math.round(bell.at - released) : null
		};
		results.takes[way.name] = { ...figures, sounds: relative(sounds, pressed), cues: relative(cues, pressed) };
		console.log(`info ${way.name}: ${json(figures)} (ms; row ${json(row)})`);
		const failuresBefore = checks.failures;
		const cuesSeen = json(relative(cues, pressed));
		check(`${way.name}: the take ran to a transcript`, row?.status === 'DONE', json(row));
		// Whole, or nearly: a cue whose beginning the sink dropped as late matches its clip less well
		// (about 0.9 with its first 20 ms gone), or not at all.
		check(`${way.name}: the whole start cue reaches the sound server while the take runs`,
			start?.score >= 0.85 && start.at >= pressed - 50 && start.at < released, `${cuesSeen} from the press`);
		check(`${way.name}: the whole stop cue reaches the sound server after the release, before the bell`,
			stop?.score >= 0.85 && stop.at >= released - 50 && (!bell || stop.at < bell.at), `${cuesSeen} from the press`);
		check(`${way.name}: the completion bell follows`, bell !== undefined);
		if (checks.failures > failuresBefore) {
			// How the recording kept time: a late program and a wrong clock differ here.
			const instants = { recordingStarted: Math.round(monitorStarted - pressed), released: Math.round(released - pressed) };
			console.log(`info ${way.name}: from the press (ms) ${json(instants)}; sounds ${json(relative(sounds, pressed))}`);
			console.log(`info ${way.name}: the monitor recording's clock ${json(timing)}`);
		}
	}
} catch (error) {
	check('the suite ran to its end', false, String(error?.stack ?? error));
} finally {
	if (monitor) await monitor.stop();
	writeFileSync(resultFile, json({ session: client.session, ...results }));
}
process.exit(checks.failures === 0 ? 0 : 1);
