// A take cut short by a crash, in the real program (started by recovery.sh through WebKitWebDriver):
// the program is killed with SIGKILL while it records from the private PulseAudio daemon, started
// again, and the take must be a FAILED recording dated when it was cut, whose file now declares
// all its audio, which plays from the recordings page and transcribes when it is retried.
//
//   node recovery.mjs <driver url> <program> <fixtures.json> <result file>
import { execFileSync } from 'node:child_process';
import { closeSync, existsSync, openSync, readdirSync, readFileSync, statSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, program, fixturesFile, resultFile] = process.argv.slice(2);
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { run, sync } = client;
const json = (v) => JSON.stringify(v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const recordingsDir = join(process.env.XDG_DATA_HOME, 'com.voxquill.app', 'recordings');
const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';

// Three seconds of noise through the FIFO source (passed on faster than real time).
const feed = () => {
	const samples = new Int16Array(48000);
	for (let i = 0, x = 2463534242; i < samples.length; i++) {
		x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
		samples[i] = (x % 19661) - 9830;
	}
	const fd = openSync(process.env.VOXQUILL_TEST_PULSE_FIFO, 'w');
	writeSync(fd, Buffer.from(samples.buffer));
	closeSync(fd);
};
// The program the driver started: it runs with this suite's HOME.
const programPids = () => {
	let listed = '';
	try {
		listed = execFileSync('pgrep', ['-f', `^${program}`], { encoding: 'utf8' });
	} catch {
		return []; // pgrep found none
	}
	return listed.trim().split('\n').filter(Boolean).map(Number)
		.filter((pid) => {
			try {
				return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${process.env.HOME}`);
			} catch {
				return false;
			}
		});
};
const start = async () => {
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => sync('return !!window.__VOXQUILL_AUTOMATION__'), 30_000);
};
const row = (id) =>
	run(`${hook} const r = A.recordings.get(args[0]); return r ? { status: r.transcriptionStatus, recordedAt: r.recordedAt, transcript: r.transcript } : null;`, [id])
		.then((r) => r.value ?? null);

const results = {};
try {
	await start();
	await run(`${hook}
		A.corvane.kv.set('transcription.service', 'whispercpp');
		A.corvane.kv.set('output.transcription.clipboard', false);
		A.corvane.kv.set('output.transcription.cursor', false);
		A.deviceConfig.set('recording.method', 'native');
		A.deviceConfig.set('recording.native.deviceId', args[0]);
		A.deviceConfig.set('transcription.whispercpp.modelPath', args[1]);
		return true;`, [process.env.VOXQUILL_TEST_PULSE_PIPE_NAME, fixtures.WHISPER_PHRASE]);
	// The workspace is stored as it changes; give the settings their moment before the kill.
	await sleep(1500);

	// --- a take, killed --------------------------------------------------------------------------
	await run('await window.commands.startManualRecording(); return true;');
	const id = await waitFor('the take to record', async () =>
		(await client.call('get_current_recording_id')).value ?? null, 20_000);
	feed();
	const wav = join(recordingsDir, `${id}.wav`);
	// Past a second and a header patch, with more audio after it, as a real take would be.
	await waitFor('two seconds of the take on disk', () => existsSync(wav) && statSync(wav).size >= 44 + 2 * 16000 * 4, 20_000);
	await sleep(300);
	for (const pid of programPids()) process.kill(pid, 'SIGKILL');
	const killedAt = Date.now();
	await waitFor('the program to be gone', () => programPids().length === 0, 10_000);
	await client.wd('DELETE', `/session/${results.session}`).catch(() => {});
	const left = readFileSync(wav);
	const onDisk = left.length - 44;
	const declared = left.readUInt32LE(40);
	console.log(`info the killed take: ${onDisk} bytes of samples on disk, ${declared === 0xffffffff ? 'placeholder' : declared} declared`);
	check('the killed take left its file and its mark', readdirSync(recordingsDir).includes(`.${id}.take`) && onDisk > 0,
		json(readdirSync(recordingsDir)));

	// --- started again ---------------------------------------------------------------------------
	await start();
	const recovered = await waitFor('the take as a recording', () => row(id), 30_000).catch(() => null);
	const lag = recovered ? killedAt - Date.parse(recovered.recordedAt) : NaN;
	check('after the restart the take is a FAILED recording dated when it was cut short',
		recovered?.status === 'FAILED' && recovered.transcript === '' && lag >= 0 && lag < 5000, json({ recovered, killedAt }));
	const repaired = readFileSync(wav);
	check('its file declares every whole sample on disk',
		repaired.readUInt32LE(40) === Math.floor(onDisk / 4) * 4 && repaired.readUInt32LE(4) === repaired.readUInt32LE(40) + 36 &&
			repaired.length === 44 + repaired.readUInt32LE(40),
		json({ onDisk, declared: repaired.readUInt32LE(40), riff: repaired.readUInt32LE(4), size: repaired.length }));
	check('its mark is gone', !readdirSync(recordingsDir).includes(`.${id}.take`));

	// The recordings page plays it, all of it.
	await run(`await window.goto('/recordings'); return true;`);
	const rowSel = `tr[data-row-id="${id}"]`;
	await waitFor('the row on the page', () => sync(`return !!document.querySelector('${rowSel} button[aria-label="Play recording"]');`), 20_000);
	const button = await client.wd('POST', `/session/${results.session}/element`, { using: 'css selector', value: `${rowSel} button[aria-label="Play recording"]` });
	await client.wd('POST', `/session/${results.session}/element/${Object.values(button)[0]}/click`, {});
	const seconds = Math.floor(onDisk / 4 / 16000);
	const played = await waitFor('the take to play', async () => {
		const p = await sync(`const p = document.querySelector('${rowSel} .player');
			return p ? { state: p.dataset.state, time: p.querySelector('.time')?.textContent } : null;`);
		return p && (p.state === 'playing' || p.state === 'ended') ? p : null;
	}, 20_000).catch((e) => ({ error: String(e) }));
	check(`its audio plays from the recordings page, all ${seconds} s of it`, played.time?.endsWith(`/ 0:0${seconds}`), json(played));

	// Retried, it transcribes.
	const retry = `${rowSel} button[aria-label="Transcription failed - click to try again"]`;
	const retryButton = await client.wd('POST', `/session/${results.session}/element`, { using: 'css selector', value: retry });
	await client.wd('POST', `/session/${results.session}/element/${Object.values(retryButton)[0]}/click`, {});
	const done = await waitFor('the retried transcription', async () => {
		const r = await row(id);
		return r && r.status !== 'FAILED' && r.status !== 'TRANSCRIBING' ? r : null;
	}, 90_000).catch(() => row(id));
	check('retried, it transcribes', done?.status === 'DONE' && done.transcript.trim() === fixtures.WHISPER_PHRASE_TEXT, json(done));
} catch (error) {
	check('the suite ran to its end', false, String(error?.stack ?? error));
} finally {
	writeFileSync(resultFile, json({ session: results.session }));
}
process.exit(checks.failures === 0 ? 0 : 1);
