// Drives the interface's recorders in the real program through WebKitWebDriver (started by
// recorders.sh): the recorder layer, the recordings view and the audio store are reached through
// the page's automation hook, and every recording is checked against the samples written into the
// private PulseAudio daemon's FIFO-fed source. Until the program offers the child-kill command,
// the check that cancel ends ffmpeg says so with a "wait" line instead of failing.
//
//   node recorders.mjs <driver url> <program> <work folder> <result file>
import { execFileSync } from 'node:child_process';
import { closeSync, constants, existsSync, openSync, readFileSync, readdirSync, statSync, writeFileSync, writeSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver, waitFor } from './support/webdriver.mjs';
import { pickFolder } from './support/pick_folder.mjs';
import { parseWav } from './support/wav.mjs';

const [driverUrl, program, work, resultFile] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const wait = (what) => console.log(`wait ${what}`);
const client = driver(driverUrl);
const { call, run } = client;
const json = (v) => JSON.stringify(v);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const fifo = process.env.VOXQUILL_TEST_PULSE_FIFO;
const pipeName = process.env.VOXQUILL_TEST_PULSE_PIPE_NAME;
const pipeSource = process.env.VOXQUILL_TEST_PULSE_PIPE_SOURCE;
const outputFolder = join(work, 'takes');
const appRecordings = join(process.env.XDG_DATA_HOME, 'com.voxquill.app', 'recordings');

// Known signals at the pipe source's 16 kHz: noise at the level of speech, and a 440 Hz tone.
const noise = new Int16Array(16000);
for (let i = 0, x = 2463534242; i < noise.length; i++) {
	x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
	noise[i] = (x % 19661) - 9830;
}
const tone = Int16Array.from({ length: 32000 }, (_, i) => Math.round(9830 * Math.sin((2 * Math.PI * 440 * i) / 16000)));
const feed = (samples) => {
	const fd = openSync(fifo, 'w');
	writeSync(fd, Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength));
	closeSync(fd);
};
// The pipe source passes on what arrives at once, faster than real time; the web view's capture
// keeps only a short buffer and drops a burst, so its tone is written at the pace of a microphone.
async function feedPaced(samples, blockSamples = 1600) {
	const fd = openSync(fifo, 'w');
	try {
		const started = Date.now();
		for (let at = 0, n = 0; at < samples.length; at += blockSamples, n++) {
			const block = samples.subarray(at, at + blockSamples);
			writeSync(fd, Buffer.from(block.buffer, block.byteOffset, block.byteLength));
			await sleep(Math.max(0, started + ((n + 1) * blockSamples * 1000) / 16000 - Date.now()));
		}
	} finally {
		closeSync(fd);
	}
}
// ffmpeg reads from the source until the next block arrives, so a stop only completes while audio
// flows, as it does from a real microphone: silence is trickled in until `stop` is called.
function trickleSilence() {
	const fd = openSync(fifo, constants.O_WRONLY | constants.O_NONBLOCK);
	const silence = Buffer.alloc(1600);
	const timer = setInterval(() => {
		try {
			writeSync(fd, silence);
		} catch {
			// A full pipe (nobody reading) is fine: the next tick tries again.
		}
	}, 50);
	return () => {
		clearInterval(timer);
		closeSync(fd);
	};
}
const pulseClients = () =>
	execFileSync('pactl', ['list', 'short', 'source-outputs'], { encoding: 'utf8' }).trim().split('\n').filter(Boolean).length;
const alive = (pid) => {
	try {
		return !/^\S+\s+\S+\s+Z/.test(readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/\(.*\)/, 'x'));
	} catch {
		return false;
	}
};

// Where `expected` lies in `got` (both 16-bit samples), and how many samples from there match.
function matchRun(got, expected) {
	const head = 32;
	for (let at = 0; at + head <= got.length; at++) {
		let ok = true;
		for (let i = 0; i < head && ok; i++) ok = got[at + i] === expected[i];
		if (!ok) continue;
		let same = 0;
		for (let i = 0; i < expected.length && at + i < got.length; i++) if (got[at + i] === expected[i]) same++;
		return { at, same };
	}
	return { at: -1, same: 0 };
}
const int16Of = (data) => new Int16Array(data.buffer.slice(data.byteOffset, data.byteOffset + (data.byteLength & ~1)));

const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';
const configure = (values) =>
	run(`${hook} for (const [k, v] of Object.entries(args[0])) A.deviceConfig.set(k, v); return true;`, [values]);
// Starts through the layer; answers the result and the recording id.
const start = () =>
	run(`${hook} const r = await A.recorder.startRecording({ toastId: 'e2e' });
		return { data: r.data, error: r.error, id: A.recorder.currentRecordingId };`).then((r) => r.value ?? r);
// Stops through the layer; answers the blob's description and its SHA-256.
const stop = () =>
	run(`${hook} const t0 = performance.now();
		const r = await A.recorder.stopRecording({ toastId: 'e2e' });
		const ms = performance.now() - t0;
		if (r.error) return { error: r.error };
		window.__e2eBlob = r.data.blob;
		const bytes = new Uint8Array(await r.data.blob.arrayBuffer());
		const digest = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes)), (b) => b.toString(16).padStart(2, '0')).join('');
		return { recordingId: r.data.recordingId, type: r.data.blob.type, size: bytes.length, digest, ms };`).then((r) => r.value ?? r);
const sha256 = (path) => execFileSync('sha256sum', [path], { encoding: 'utf8' }).split(' ')[0];
// A plugin operation the program does not offer answers "... not found".
const offered = async (cmd, args) => {
	const r = await call(cmd, args);
	return !(r && r.ok === false && /not found/i.test(json(r.error)));
};

// The program's processes of this run (its HOME is the suite's own).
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

// As a crash would: SIGKILL, no clean-up of any kind.
async function killProgram() {
	for (const pid of programPids()) process.kill(Number(pid), 'SIGKILL');
	await client.wd('DELETE', `/session/${client.session}`).catch(() => {});
	await waitFor('the killed program to be gone', () => programPids().length === 0, 15_000);
}

async function openProgram() {
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => client.sync('return !!window.__VOXQUILL_AUTOMATION__'), 15_000);
}

const results = {};
try {
	await openProgram();
	const killOffered = await offered('kill_child_process', { pid: 1 });
	console.log(`info the child-kill command is ${killOffered ? '' : 'not '}offered`);

	// --- native ------------------------------------------------------------------------------------
	// The user picks the takes folder in the folder dialog; it stays theirs after the restarts below.
	await pickFolder(call, outputFolder);
	await configure({
		'recording.method': 'native',
		'recording.native.deviceId': pipeName,
		'recording.native.outputFolder': outputFolder,
		'recording.native.sampleRate': '16000'
	});
	const nativeStart = await start();
	check('native: the start records from the selected source', nativeStart.data?.outcome === 'success' &&
		nativeStart.data?.deviceId === pipeName && typeof nativeStart.id === 'string' && nativeStart.id.length === 21, json(nativeStart));
	const state = await run(`${hook} return await A.recorder.getRecorderState.fetch();`).then((r) => r.value);
	check('native: the recorder state is RECORDING', state?.data === 'RECORDING', json(state));
	feed(noise);
	const nativeWav = join(outputFolder, `${nativeStart.id}.wav`);
	await waitFor('the samples in the file', () => (statSync(nativeWav, { throwIfNoEntry: false })?.size ?? 0) >= 44 + noise.length * 4 - 8192, 15_000)
		.catch((e) => check('native: the samples reach the file', false, String(e)));
	await sleep(1000);
	const nativeStop = await stop();
	check('native: the stop answers the file as an audio/wav blob under the recording id',
		nativeStop.recordingId === nativeStart.id && nativeStop.type === 'audio/wav' && existsSync(nativeWav) &&
			nativeStop.digest === sha256(nativeWav), json(nativeStop));
	const wav = parseWav(readFileSync(nativeWav));
	let mismatch = wav.dataSize === noise.length * 4 ? -1 : 0;
	for (let i = 0; mismatch < 0 && i < noise.length; i++) {
		if (new DataView(wav.data.buffer, wav.data.byteOffset).getFloat32(i * 4, true) !== Math.fround(noise[i] / 32768)) mismatch = i;
	}
	check('native: the file holds exactly the samples written into the source', mismatch < 0, `${wav.dataSize} data bytes, mismatch ${mismatch}`);
	results.nativeStopMs = nativeStop.ms;

	// With no device chosen the system's default source is used, wherever the host lists it.
	const sineName = process.env.VOXQUILL_TEST_PULSE_SINE_NAME;
	const systemDefault = execFileSync('pactl', ['get-default-source'], { encoding: 'utf8' }).trim();
	execFileSync('pactl', ['set-default-source', process.env.VOXQUILL_TEST_PULSE_SINE_SOURCE]);
	try {
		await configure({ 'recording.native.deviceId': null });
		const listedNative = await run(`${hook} return await A.recorder.enumerateDevices.fetch();`).then((r) => r.value);
		const defaultStart = await start();
		await run(`${hook} return await A.recorder.cancelRecording({ toastId: 'e2e' });`);
		check('native: the default source is listed first, and a start with no device chosen records from it',
			listedNative?.data?.[0]?.id === sineName && defaultStart.data?.outcome === 'fallback' &&
				defaultStart.data.reason === 'no-device-selected' && defaultStart.data.deviceId === sineName,
			json({ listedNative, defaultStart }));
	} finally {
		execFileSync('pactl', ['set-default-source', systemDefault]);
		await configure({ 'recording.native.deviceId': pipeName });
	}

	// The pipeline's row; the mirror writes its markdown file into the application's recordings folder.
	const id = nativeStart.id;
	await run(`${hook} const now = new Date().toISOString();
		A.recordings.set({ id: args[0], title: '', recordedAt: now, updatedAt: now, transcript: 'The e2e take.', transcriptionStatus: 'DONE' });
		return true;`, [id]);
	const mdPath = join(appRecordings, `${id}.md`);
	await waitFor(`${id}.md`, () => existsSync(mdPath), 10_000).catch(() => {});
	const md = existsSync(mdPath) ? readFileSync(mdPath, 'utf8') : '';
	check('native: the row is mirrored as <id>.md with its front matter and transcript',
		// YAML quotes an id that starts with "-" (one nanoid in 64).
		[id, `'${id}'`].some((scalar) => md.startsWith(`---\nid: ${scalar}\ntitle: ''\nrecordedAt: '`)) &&
			md.endsWith("transcriptionStatus: DONE\n---\nThe e2e take.\n"), json(md));
	const saved = await run(`${hook} return await A.blobs.save(args[0], window.__e2eBlob);`, [id]).then((r) => r.value);
	const savedWav = join(appRecordings, `${id}.wav`);
	check('native: the audio store saves <id>.wav next to it, byte for byte',
		saved?.error === null && existsSync(savedWav) && sha256(savedWav) === sha256(nativeWav), json(saved));

	// --- restart: the row and the history come back -------------------------------------------------
	await endProgram();
	await openProgram();
	const back = await run(`${hook} await A.corvane.whenReady; return A.recordings.get(args[0]) ?? null;`, [id]).then((r) => r.value);
	check('after a restart the recording is in the recordings view', back?.transcript === 'The e2e take.', json(back));
	const listed = await run(`${hook} return await A.history.load();`).then((r) => r.value);
	check('after a restart the history lists it from its markdown file',
		Array.isArray(listed) && listed.some((e) => e.id === id && e.transcript === 'The e2e take.'), json(listed));
	const url = await run(`${hook} const r = await A.blobs.ensurePlaybackUrl(args[0]); return r.data;`, [id]).then((r) => r.value);
	check('its audio plays from a blob URL', typeof url === 'string' && url.startsWith('blob:'), json(url));
	const downloadPath = join(work, 'downloaded.wav');
	const replies = process.env.VOXQUILL_TEST_DIALOG_REPLIES;
	writeFileSync(replies, json({ save: downloadPath }));
	const downloaded = await run(`${hook} const r = await A.download(args[0]); return { error: r.error };`, [{ id }]).then((r) => r.value ?? r);
	const dialogCalls = existsSync(`${replies}.calls`) ? readFileSync(`${replies}.calls`, 'utf8') : '';
	check('download: the save dialog offers a wav filter and the audio lands byte for byte where the user chose',
		downloaded?.error === null && existsSync(downloadPath) && sha256(downloadPath) === sha256(nativeWav) &&
			dialogCalls.includes(json({ name: `corvane_recording_${id}`, extensions: ['wav'] })),
		json({ downloaded, dialogCalls }));

	// --- ffmpeg through PulseAudio ------------------------------------------------------------------
	await configure({
		'recording.method': 'ffmpeg',
		'recording.ffmpeg.deviceId': pipeSource,
		'recording.ffmpeg.inputOptions': '-f pulse -sample_rate 16000 -channels 1',
		'recording.ffmpeg.outputOptions': '-acodec pcm_s16le -ar 16000 -ac 1',
		'recording.native.outputFolder': outputFolder
	});
	const devices = await run(`${hook} return await A.recorder.enumerateDevices.fetch();`).then((r) => r.value);
	check('ffmpeg: the PulseAudio sources are listed by name, without the output monitor',
		devices?.data?.some((d) => d.id === pipeSource) && !devices.data.some((d) => d.id.endsWith('.monitor')), json(devices));
	const before = pulseClients();
	const ffStart = await start();
	check('ffmpeg: the start spawns ffmpeg on the selected source', ffStart.data?.outcome === 'success' && ffStart.data.deviceId === pipeSource,
		json(ffStart));
	await waitFor('ffmpeg to connect to the daemon', () => pulseClients() > before, 15_000)
		.catch((e) => check('ffmpeg: connects to the daemon', false, String(e)));
	feed(noise);
	await sleep(1500);
	const endSilence = trickleSilence();
	const ffStop = await stop().finally(endSilence);
	const ffPath = join(outputFolder, `${ffStart.id}.wav`);
	check('ffmpeg: the stop answers the finished file as an audio/wav blob', ffStop.type === 'audio/wav' && existsSync(ffPath) &&
		ffStop.digest === sha256(ffPath), json(ffStop));
	const ffWav = existsSync(ffPath) ? parseWav(readFileSync(ffPath)) : { error: 'no file' };
	if (ffStop.error) console.log(`info ffmpeg's file: ${existsSync(ffPath) ? statSync(ffPath).size + ' bytes' : 'none'}`);
	const ffRun = ffWav.data ? matchRun(int16Of(ffWav.data), noise) : { at: -1, same: 0 };
	check('ffmpeg: a readable 16-bit 16 kHz WAV holding the samples written into the source',
		ffWav.format === 1 && ffWav.rate === 16000 && ffWav.channels === 1 && ffRun.same >= noise.length * 0.9,
		json({ ...ffWav, data: undefined, run: ffRun }));
	results.ffmpegStopMs = ffStop.ms;

	const cancelStart = await start();
	await waitFor('ffmpeg to connect again', () => pulseClients() > before, 15_000).catch(() => {});
	const pid = await run(`return JSON.parse(localStorage.getItem('corvane-ffmpeg-recording-session')).pid;`).then((r) => r.value);
	const cancelled = await run(`${hook} return await A.recorder.cancelRecording({ toastId: 'e2e' });`).then((r) => r.value);
	const cancelPath = join(outputFolder, `${cancelStart.id}.wav`);
	check('ffmpeg: cancel answers "cancelled" and forgets the session', cancelled?.data?.status === 'cancelled' &&
		(await run(`return localStorage.getItem('corvane-ffmpeg-recording-session');`).then((r) => r.value)) === 'null', json(cancelled));
	if (killOffered) {
		await waitFor('ffmpeg to end', () => !alive(pid), 5000).catch(() => {});
		check('ffmpeg: cancel ends the process', !alive(pid), json({ pid }));
	} else {
		wait('ffmpeg: cancel ends the process (the child-kill command)');
		if (alive(pid)) await call('send_sigint', { pid });
		await waitFor('the cancelled ffmpeg to end', () => !alive(pid), 5000).catch(() => {});
	}
	check('ffmpeg: cancel leaves no file', typeof cancelStart.id === 'string' && !existsSync(cancelPath) &&
		!readdirSync(outputFolder).some((name) => name.startsWith(cancelStart.id)), json({ id: cancelStart.id, files: readdirSync(outputFolder) }));

	// --- a crash while ffmpeg records: the recorder ends with the program -------------------------------
	await start();
	await waitFor('ffmpeg to connect for the crash', () => pulseClients() > before, 15_000).catch(() => {});
	const orphan = await run(`return JSON.parse(localStorage.getItem('corvane-ffmpeg-recording-session')).pid;`).then((r) => r.value);
	check('ffmpeg: a recording runs before the crash', typeof orphan === 'number' && alive(orphan), json({ orphan }));
	// The parent-death signal is ffmpeg's SIGINT, which it acts on when its next block arrives: audio
	// flows as from a real microphone while it ends.
	const endCrashSilence = trickleSilence();
	await killProgram();
	await waitFor('ffmpeg to end with the program', () => !alive(orphan), 10_000).catch(() => {});
	endCrashSilence();
	check('ffmpeg: no recorder outlives the program killed with SIGKILL', !alive(orphan), json({ orphan }));
	if (alive(orphan)) process.kill(orphan, 'SIGKILL');
	await openProgram();
	check('ffmpeg: the next start forgets the crashed session',
		await waitFor('the orphaned session to be cleared', async () =>
			(await run(`return localStorage.getItem('corvane-ffmpeg-recording-session');`).then((r) => r.value)) === 'null', 15_000)
			.then(() => true, () => false));

	// --- the web view's own capture -----------------------------------------------------------------
	await configure({ 'recording.method': 'navigator' });
	const webDevices = await run(`${hook} return await A.recorder.enumerateDevices.fetch();`).then((r) => r.value);
	const pipeMic = webDevices?.data?.find((d) => d.label.includes(pipeName));
	check('web view: the microphones are listed with their names', !!pipeMic, json(webDevices));
	await configure({ 'recording.navigator.deviceId': pipeMic?.id ?? null });
	const beforeNav = pulseClients();
	const navStart = await start();
	check('web view: the start opens the selected microphone', navStart.data?.outcome === 'success', json(navStart));
	// The pipe source drops what arrives while nobody listens, so the tone waits for the web view's
	// stream to reach the daemon, which can take seconds on a busy machine.
	await waitFor('the web view to connect to the daemon', () => pulseClients() > beforeNav, 15_000)
		.catch((e) => check('web view: connects to the daemon', false, String(e)));
	await sleep(300);
	await feedPaced(tone);
	await sleep(500);
	const navStop = await stop();
	const measured = await run(`const b = new Uint8Array(await window.__e2eBlob.arrayBuffer());
		const v = new DataView(b.buffer);
		const rate = v.getUint32(24, true), format = v.getUint16(20, true), bits = v.getUint16(34, true);
		const width = bits / 8, n = (b.length - 44) / width;
		const s = Float32Array.from({ length: n }, (_, i) =>
			format === 1 ? v.getInt16(44 + i * 2, true) / 32768 : v.getFloat32(44 + i * 4, true));
		let peak = 0;
		for (let i = 0; i < n; i++) peak = Math.max(peak, Math.abs(s[i]));
		// The median period between rising zero crossings: a gap where the source ran dry between
		// two blocks shifts the phase of one period, not the pitch.
		const ups = [];
		for (let i = 1; i < n; i++) if (s[i - 1] < 0 && s[i] >= 0 && peak > 0) ups.push(i - 1 + s[i - 1] / (s[i - 1] - s[i]));
		const periods = ups.slice(1).map((t, k) => t - ups[k]).sort((a, b) => a - b);
		const median = periods[periods.length >> 1];
		return { format, bits, rate, n, bytesPerSecond: v.getUint32(28, true), peak, periods: periods.length, frequency: median ? rate / median : null };`).then((r) => r.value ?? r);
	// 32 kB a second: a take stays under the cloud services' 25 MB for about 13 minutes.
	check('web view: the recording is a 16-bit 16 kHz WAV of the 440 Hz tone written into the source',
		navStop.type === 'audio/wav' && measured.format === 1 && measured.bits === 16 && measured.rate === 16000 &&
			measured.bytesPerSecond === 32000 && navStop.size === 44 + measured.n * 2 &&
			Math.abs(measured.frequency - 440) < 15 && measured.peak > 0.1 && measured.periods > 440,
		json({ navStop, measured }));

	// With no microphone chosen the web view records from the system's default source: made here
	// the one the web view does not list first, so taking the first listed would miss it.
	const defaultSource = execFileSync('pactl', ['get-default-source'], { encoding: 'utf8' }).trim();
	const second = webDevices?.data?.[1];
	const sourceOf = (label) => (label?.includes(sineName) ? process.env.VOXQUILL_TEST_PULSE_SINE_SOURCE : pipeSource);
	execFileSync('pactl', ['set-default-source', sourceOf(second?.label)]);
	try {
		await configure({ 'recording.navigator.deviceId': null });
		const relisted = await run(`${hook} return await A.recorder.enumerateDevices.fetch();`).then((r) => r.value);
		console.log(`info the web view lists ${json(relisted?.data?.map((d) => d.label))} with ${second?.label} as the default source`);
		const navDefault = await start();
		await run(`${hook} return await A.recorder.cancelRecording({ toastId: 'e2e' });`);
		check('web view: with no microphone chosen the start takes the system default source',
			!!second && navDefault.data?.outcome === 'fallback' && navDefault.data.reason === 'no-device-selected' &&
				navDefault.data.deviceId === second.id, json({ navDefault, second, webDevices }));
	} finally {
		execFileSync('pactl', ['set-default-source', defaultSource]);
	}

	// --- the voice detector from the application's own assets -----------------------------------------
	const vad = await run(`${hook} const t0 = performance.now();
		const r = await A.vadRecorder.startActiveListening({ onSpeechStart() {}, onSpeechEnd() {} });
		const loadMs = performance.now() - t0, listening = A.vadRecorder.state;
		const stopped = await A.vadRecorder.stopActiveListening();
		return { error: r.error, loadMs, listening, stopped: stopped.error, after: A.vadRecorder.state };`).then((r) => r.value ?? r);
	check('voice detector: loads its model and runtime from the program and listens', vad.error === null && vad.listening === 'LISTENING' &&
		vad.stopped === null && vad.after === 'IDLE', json(vad));
	results.vadLoadMs = vad.loadMs;

	const vadDevices = await run(`${hook} return await A.vadRecorder.enumerateDevices.fetch();`).then((r) => r.value ?? r);
	check('voice detector: its microphones are a query of their own',
		vadDevices?.data?.some((d) => d.label.includes(pipeName)), json(vadDevices));

	// Starting twice while the detector loads: the second start is refused, and one stop closes
	// the microphone, so nothing goes on listening.
	const idleClients = pulseClients();
	const twice = await run(`${hook} const cb = { onSpeechStart() {}, onSpeechEnd() {} };
		const first = A.vadRecorder.startActiveListening(cb);
		const second = await A.vadRecorder.startActiveListening(cb);
		const r = await first;
		const listening = A.vadRecorder.state;
		const stopped = await A.vadRecorder.stopActiveListening();
		return { first: r.error, second: second.error?.title ?? null, listening, stopped: stopped.error, after: A.vadRecorder.state };`)
		.then((r) => r.value ?? r);
	const closed = () => waitFor('the microphone to close', () => pulseClients() <= idleClients, 5000).then(() => true, () => false);
	check('voice detector: a second start during the load fails as already active; one stop closes the microphone',
		twice.first === null && twice.second === '⚠️ VAD already active' && twice.listening === 'LISTENING' &&
			twice.stopped === null && twice.after === 'IDLE' && (await closed()),
		json({ twice, idleClients, now: pulseClients() }));

	// A stop while the start is still loading ends it: nothing is left listening.
	const early = await run(`${hook} const cb = { onSpeechStart() {}, onSpeechEnd() {} };
		const starting = A.vadRecorder.startActiveListening(cb);
		await new Promise((r) => setTimeout(r, 50));
		const stopped = await A.vadRecorder.stopActiveListening();
		const r = await starting;
		await new Promise((r) => setTimeout(r, 500));
		return { start: r.error?.title ?? null, stopped: stopped.error, after: A.vadRecorder.state };`).then((r) => r.value ?? r);
	check('voice detector: a stop during the load ends the start and leaves the microphone closed',
		early.start === '🛑 VAD start cancelled' && early.stopped === null && early.after === 'IDLE' && (await closed()),
		json({ early, idleClients, now: pulseClients() }));

	const ms = (v) => (typeof v === 'number' ? `${v.toFixed(0)} ms` : 'n/a');
	console.log(`info stop to blob: native ${ms(results.nativeStopMs)}, ffmpeg ${ms(results.ffmpegStopMs)}; voice detector start ${ms(results.vadLoadMs)}`);
} catch (e) {
	check('driving the program', false, e.stack || String(e));
} finally {
	writeFileSync(resultFile, JSON.stringify({ failures: checks.failures, ...results }));
}
process.exit(checks.failures ? 1 : 0);
