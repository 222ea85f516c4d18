// Drives the real program through WebKitWebDriver (started by pipeline.sh): every call is made
// from the main window's page through its bridge, and every answer is checked as the page sees
// it, key order included. Prints one line per check and the measured times; exits 1 when any
// check fails.
//
//   node pipeline.mjs <driver url> <program> <fixtures.json> <recordings folder> <result file>
import { closeSync, openSync, readFileSync, statSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver, waitFor } from './support/webdriver.mjs';
import { pickFolder } from './support/pick_folder.mjs';
import { parseWav } from './support/wav.mjs';

const [driverUrl, program, fixturesFile, recordingsRoot, resultFile] = process.argv.slice(2);
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { call, run } = client;
const json = (v) => JSON.stringify(v);
const sameList = (a, b) => Array.isArray(a) && a.length === b.length && a.every((x, i) => x === b[i]);

const pipeName = process.env.VOXQUILL_TEST_PULSE_PIPE_NAME;
const sineName = process.env.VOXQUILL_TEST_PULSE_SINE_NAME;
const monitorName = process.env.VOXQUILL_TEST_PULSE_MONITOR_NAME;
const fifo = process.env.VOXQUILL_TEST_PULSE_FIFO;

// One second of a recognisable signal at the pipe source's 16 kHz, at the level of speech
// (within ±0.3; the Parakeet test model reads louder frames as control input).
const samples = new Int16Array(16000);
for (let i = 0, x = 2463534242; i < samples.length; i++) {
	x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
	samples[i] = (x % 19661) - 9830;
}

// The page's own helpers: a file through the program's local-file scheme, and a call whose
// answer is reported with the keys in the order they arrived.
const pageHelpers = `
	const ipc = window.__VOXQUILL_IPC__;
	const fileBytes = async (path) => {
		const response = await fetch('voxquill-asset://localhost' + path.split('/').map(encodeURIComponent).join('/'));
		if (!response.ok) throw new Error('local file answered ' + response.status);
		return new Uint8Array(await response.arrayBuffer());
	};
	const describe = (reply) => {
		const value = reply.ok ? reply.value : reply.error;
		const keys = value && typeof value === 'object' && !Array.isArray(value) ? Object.keys(value) : null;
		return { ok: reply.ok, value, keys };
	};`;

// Transcribes the bytes of `path` from the page; answers the reply and the time it took.
const transcribe = (command, path, modelPath) =>
	run(`${pageHelpers}
		const audioData = await fileBytes(args[1]);
		const started = performance.now();
		const reply = await ipc.post({ cmd: args[0], args: { audioData, modelPath: args[2] } });
		return { ...describe(reply), ms: performance.now() - started, typed: audioData instanceof Uint8Array };`,
		[command, path, modelPath]).then((r) => r.value ?? r);

const results = {};
try {
	results.session = await client.open(program);
	const loaded = await client.interfaceLoaded();
	check('main runs the interface', loaded.label === 'main', json(loaded));

	// --- devices of the private daemon ---------------------------------------------------------
	const devices = await call('enumerate_recording_devices');
	check('enumerate_recording_devices lists the daemon\'s sources and no output monitor',
		devices.ok && devices.value.includes(pipeName) && devices.value.includes(sineName) &&
			!devices.value.includes(monitorName), json(devices));

	// --- a recording from the FIFO-fed source ----------------------------------------------------
	const folder = join(recordingsRoot, 'not yet there');
	const id = 'e2e-take';
	const init = await call('init_recording_session', { deviceIdentifier: pipeName, recordingId: id, outputFolder: folder });
	check('init_recording_session opens a session in a folder it creates', init.ok && init.value === null &&
		statSync(folder, { throwIfNoEntry: false })?.isDirectory() === true, json(init));
	// The recordings folder of this run lies outside the data folder: picked by the user and
	// declared, as the interface does, so the page may read the recording through the scheme.
	await pickFolder(call, folder);
	const declared = await call('plugin:asset-scope|declare_folder', { path: folder });
	check('the recordings folder is declared to the local-file scheme', declared.ok, json(declared));
	const start = await call('start_recording');
	check('start_recording answers null', start.ok && start.value === null, json(start));
	const current = await call('get_current_recording_id');
	check('get_current_recording_id is the recording id while recording', current.ok && current.value === id, json(current));

	const fd = openSync(fifo, 'w');
	writeSync(fd, Buffer.from(samples.buffer));
	closeSync(fd);
	// The writer keeps its last buffer in memory until stop, so the file shows all but that
	// buffer; wait for that, then give the last fragment time to arrive on the audio thread
	// (generously: the machine may be busy).
	const wavPath = join(folder, `${id}.wav`);
	const almost = 44 + samples.length * 4 - 8192;
	await waitFor('the samples in the file', () => (statSync(wavPath, { throwIfNoEntry: false })?.size ?? 0) >= almost, 15_000)
		.catch((e) => check('the samples reach the file', false, String(e)));
	await new Promise((r) => setTimeout(r, 1000));

	// Stop, read the file through the program's local-file scheme and transcribe it with Whisper,
	// all from the page: the time from the stop call to the text is what a user waits for.
	const stopped = await run(`${pageHelpers}
		const t0 = performance.now();
		const stop = describe(await ipc.post({ cmd: 'stop_recording', args: {} }));
		const t1 = performance.now();
		const audioData = await fileBytes(stop.value.filePath);
		const whisper = describe(await ipc.post({ cmd: 'transcribe_audio_whisper', args: { audioData, modelPath: args[0] } }));
		const t2 = performance.now();
		return { stop, whisper, stopMs: t1 - t0, stopToTextMs: t2 - t0, bytes: audioData.length };`,
		[fixtures.WHISPER_PHRASE]).then((r) => r.value ?? r);
	const stop = stopped.stop ?? { error: stopped.error };
	check('stop_recording answers a RecordingResult with its keys in order',
		stop.ok && sameList(stop.keys, ['audioData', 'sampleRate', 'channels', 'durationSeconds', 'filePath']), json(stop));
	check('the RecordingResult describes the recording', stop.ok && sameList(stop.value.audioData, []) &&
		stop.value.sampleRate === 16000 && stop.value.channels === 1 && stop.value.durationSeconds === 1 &&
		stop.value.filePath === wavPath, json(stop.value));

	const wav = parseWav(readFileSync(wavPath));
	check('the file is a 32-bit float mono 16 kHz WAV whose sizes match the file',
		wav.format === 3 && wav.channels === 1 && wav.rate === 16000 && wav.bits === 32 &&
			wav.dataSize === samples.length * 4 && wav.riffSize === 36 + wav.dataSize, json({ ...wav, data: undefined }));
	let mismatch = -1;
	if (wav.data?.length === samples.length * 4) {
		const got = new DataView(wav.data.buffer, wav.data.byteOffset, wav.data.byteLength);
		for (let i = 0; i < samples.length && mismatch < 0; i++) {
			if (got.getFloat32(i * 4, true) !== Math.fround(samples[i] / 32768)) mismatch = i;
		}
	}
	check('the file holds exactly the samples written into the source', wav.data?.length === samples.length * 4 && mismatch < 0,
		mismatch >= 0 ? `first difference at sample ${mismatch}` : `${wav.data?.length ?? 0} data bytes`);

	const close = await call('close_recording_session');
	check('close_recording_session answers null', close.ok && close.value === null, json(close));
	const after = await call('get_current_recording_id');
	check('get_current_recording_id is null after the session', after.ok && after.value === null, json(after));

	// --- transcription of the recording's bytes -------------------------------------------------
	check('the page read the whole recording through the local-file scheme', stopped.bytes === 44 + samples.length * 4,
		json(stopped.bytes));
	const whisper = stopped.whisper ?? { error: stopped.error };
	check('transcribe_audio_whisper answers the phrase of its model', whisper.ok && whisper.value === fixtures.WHISPER_PHRASE_TEXT,
		json(whisper));
	results.stopMs = stopped.stopMs;
	results.stopToTextColdMs = stopped.stopToTextMs;
	const warm = await transcribe('transcribe_audio_whisper', wavPath, fixtures.WHISPER_PHRASE);
	check('a second Whisper call with the loaded model answers the same', warm.ok && warm.value === fixtures.WHISPER_PHRASE_TEXT,
		json(warm));
	results.whisperWarmMs = warm.ms;

	for (const [command, dir, text, key] of [
		['transcribe_audio_parakeet', fixtures.PARAKEET_DIR, fixtures.PARAKEET_COMMAND_TEXT, 'parakeetMs'],
		['transcribe_audio_moonshine', fixtures.MOONSHINE_DIR, fixtures.MOONSHINE_TEXT, 'moonshineMs']
	]) {
		const reply = await transcribe(command, wavPath, dir);
		check(`${command} answers the phrase of its model`, reply.typed && reply.ok && reply.value === text, json(reply));
		results[key] = reply.ms;
	}

	const garbage = await run(`${pageHelpers}
		const audioData = new TextEncoder().encode('this is no audio file, only text '.repeat(40));
		return describe(await ipc.post({ cmd: 'transcribe_audio_whisper', args: { audioData, modelPath: args[0] } }));`,
		[fixtures.WHISPER_PHRASE]).then((r) => r.value ?? r);
	check('bytes that are no audio are refused with an AudioReadError {name, message}',
		garbage.ok === false && garbage.value?.name === 'AudioReadError' && typeof garbage.value?.message === 'string' &&
			sameList(garbage.keys, ['name', 'message']), json(garbage));

	// --- a command's output record ----------------------------------------------------------------
	// The core splits command lines itself: single quotes mean nothing to it, so "sh -c 'echo hi'"
	// hands sh the script "'echo" and sh fails; double quotes group words.
	const execute = (command) => run(`${pageHelpers}
		return describe(await ipc.post({ cmd: 'execute_command', args: { command: args[0] } }));`, [command])
		.then((r) => r.value ?? r);
	const singleQuoted = await execute("sh -c 'echo hi'");
	check('execute_command answers {code, signal, stdout, stderr} in that order',
		singleQuoted.ok && sameList(singleQuoted.keys, ['code', 'signal', 'stdout', 'stderr']), json(singleQuoted));
	check('execute_command: single quotes are no quotes, sh gets "\'echo" and fails with status 2',
		singleQuoted.ok && singleQuoted.value.code === 2 && singleQuoted.value.signal === null &&
			singleQuoted.value.stdout === '' && /Unterminated quoted string/.test(singleQuoted.value.stderr), json(singleQuoted.value));
	const doubleQuoted = await execute('sh -c "echo hi; echo oops >&2; exit 3"');
	check('execute_command reports the child\'s status, output and error output',
		doubleQuoted.ok && sameList(doubleQuoted.keys, ['code', 'signal', 'stdout', 'stderr']) && doubleQuoted.value.code === 3 &&
			doubleQuoted.value.signal === null && doubleQuoted.value.stdout === 'hi\n' && doubleQuoted.value.stderr === 'oops\n',
		json(doubleQuoted));

	const ms = (v) => (typeof v === 'number' ? `${v.toFixed(1)} ms` : 'n/a');
	console.log(`info stop_recording: ${ms(results.stopMs)}; stop to Whisper text (model not yet loaded): ${ms(results.stopToTextColdMs)}`);
	console.log(`info transcription of 1 s from the page: Whisper (model loaded) ${ms(results.whisperWarmMs)}, ` +
		`Parakeet ${ms(results.parakeetMs)}, Moonshine ${ms(results.moonshineMs)} (first calls, models loading)`);
} catch (e) {
	check('driving the program', false, e.stack || String(e));
} finally {
	writeFileSync(resultFile, JSON.stringify({ failures: checks.failures, ...results }));
}
process.exit(checks.failures ? 1 : 0);
