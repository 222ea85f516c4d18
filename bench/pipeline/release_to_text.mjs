// One bench run (started by release_to_text.sh): the time from letting go of the trigger key to
// the text in a separate X client's field, in the real program, stage by stage, beside the same
// native commands sent back to back from the page with no interface in between.
//
//   node release_to_text.mjs <driver url> <program> <fixtures.json> <result file> <work folder>
//
// The "interface" side holds the trigger key through XTest while the private PulseAudio daemon's
// FIFO-fed source plays speech-level noise, and lets go; the page's calls to the native side are
// stamped where they leave the page and where their answers arrive. The "direct" side records the
// same way, then sends stop_recording, reads the file, sends the engine's transcribe command and
// write_text through the page's bridge, one after the other. Both sides run alternately, take by
// take, on the same engine, length and noise; their texts are checked equal. Prints figures; a
// failed take is reported and left out, never turned into a failure of the script.
//
// One clock: every stamp is CLOCK_MONOTONIC milliseconds. The key sender and the X client stamp
// on it themselves, this script reads it through process.hrtime, and the page's performance.now()
// is carried over by an offset measured through the driver: each probe brackets one reading of
// the page's clock between two of ours, which bounds the offset from both sides. Page stamps that
// follow the release are carried over with the upper bound and the direct side's start, which
// precedes the text in the field, with the lower one, so no column can come out negative; the
// width of the bounds is printed.
import { spawn } from 'node:child_process';
import { createWriteStream, readFileSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { driver, waitFor } from '../../tests/e2e/support/webdriver.mjs';

const [driverUrl, program, fixturesFile, resultFile] = process.argv.slice(2);
// The run's private folder, which holds the result file.
const work = dirname(resultFile);
const here = dirname(fileURLToPath(import.meta.url));
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const client = driver(driverUrl);
const { run } = client;
const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// CLOCK_MONOTONIC in milliseconds (libuv's hrtime reads that clock on Linux).
const now = () => Number(process.hrtime.bigint()) / 1e6;

const runs = Number(process.env.RELEASE_TO_TEXT_RUNS || 5);
const seconds = (process.env.RELEASE_TO_TEXT_SECONDS || '2 10').split(/\s+/).filter(Boolean).map(Number);
const wanted = (process.env.RELEASE_TO_TEXT_ENGINES || 'moonshine whispercpp parakeet').split(/\s+/).filter(Boolean);
const recordingCount = Number(process.env.RELEASE_TO_TEXT_RECORDINGS || 0);
const KEY = 'XF86WakeUp';
const PASTE_WAIT_MS = 50;
const recordingsDir = join(process.env.XDG_DATA_HOME, 'com.voxquill.app', 'recordings');

// Speech-level noise (the Parakeet test model reads louder frames as control input), the same
// for every take of a length.
function noise(secs) {
	const samples = new Int16Array(16000 * secs);
	for (let i = 0, x = 2463534242; i < samples.length; i++) {
		x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
		samples[i] = (x % 19661) - 9830;
	}
	return Buffer.from(samples.buffer);
}
// Written without blocking: the daemon may take it at its own pace.
const feed = (bytes) => new Promise((resolve) => createWriteStream(process.env.VOXQUILL_TEST_PULSE_FIFO).end(bytes, resolve));

// --- the separate X client and the key -----------------------------------------------------------
function lineProcess(command, args) {
	const child = spawn(command, args, { stdio: ['pipe', 'pipe', 'inherit'] });
	const waiting = [];
	const lines = [];
	createInterface({ input: child.stdout }).on('line', (line) => {
		lines.push({ line, at: now() });
		for (const w of [...waiting]) if (w.test(line)) { waiting.splice(waiting.indexOf(w), 1); w.resolve({ line, at: now() }); }
	});
	const next = (test, ms = 15_000) => new Promise((resolve, reject) => {
		waiting.push({ test, resolve });
		setTimeout(() => reject(new Error(`no answer from ${args.at(-1) ?? command}`)), ms).unref();
	});
	return { child, lines, next, tell: (line) => child.stdin.write(`${line}\n`) };
}
const target = lineProcess('/usr/bin/python3', [join(here, '../../tests/e2e/dictation_target.py'), '--stamped']);
const keys = lineProcess('/usr/bin/python3', [join(here, 'key_sender.py'), KEY]);
const sendKey = async (action) => {
	const answer = keys.next((l) => l.startsWith(`${action} `));
	keys.tell(action);
	// Stamped just before the event went out: whatever it causes comes after it.
	return Number((await answer).line.split(' ')[1]);
};
let fieldText = '';
let fieldAt = 0;
let changedAt = 0;
createInterface({ input: target.child.stdout }).on('line', (line) => {
	if (line.startsWith('at ')) changedAt = Number(line.slice(3));
	if (!line.startsWith('text ')) return;
	fieldText = JSON.parse(line.slice(5));
	// The X client's own stamp of the change.
	fieldAt = changedAt;
});
const clearField = async () => {
	target.tell('clear');
	await waitFor('the field cleared', () => fieldText === '', 5_000);
	fieldAt = 0;
};

// --- the page's calls, stamped -------------------------------------------------------------------
// The bridge object is frozen; its calls end in the page's message handler and, for bulk bytes,
// in fetch: both are wrapped. `post` is when a call leaves the page, `answer` when its reply is in.
const INSTRUMENT = `
	if (!window.__benchCalls) {
		window.__benchCalls = [];
		const stamp = () => performance.now();
		const handler = window.webkit.messageHandlers.voxquill;
		const postMessage = handler.postMessage.bind(handler);
		handler.postMessage = async (message) => {
			const cmd = /^\\{"cmd":"([^"]*)"/.exec(message.json)?.[1] ?? '?';
			const entry = { cmd, post: stamp() };
			window.__benchCalls.push(entry);
			try { return await postMessage(message); } finally { entry.answer = stamp(); }
		};
		const fetchOriginal = window.fetch.bind(window);
		window.fetch = async (input, init) => {
			const url = String(input instanceof Request ? input.url : input);
			const kind = url.startsWith('voxquill-upload:') ? 'upload' : url.startsWith('voxquill-asset:') ? 'read file' : null;
			if (!kind) return fetchOriginal(input, init);
			const entry = { cmd: kind, post: stamp() };
			window.__benchCalls.push(entry);
			try { const r = await fetchOriginal(input, init); await r.clone().arrayBuffer(); return r; } finally { entry.answer = stamp(); }
		};
	}
	return typeof window.webkit.messageHandlers.voxquill.postMessage;`;
// The calls, and any performance marks the page set, since the last take (marks as calls of no length).
const takeCalls = () =>
	run(`const c = window.__benchCalls.splice(0);
		for (const m of performance.getEntriesByType('mark')) c.push({ cmd: 'mark ' + m.name, post: m.startTime, answer: m.startTime });
		performance.clearMarks();
		return c;`).then((r) => r.value ?? []);

// --- the page's clock on ours ----------------------------------------------------------------------
// CLOCK_MONOTONIC = performance.now() + offset. A probe reads the page's clock once between two
// readings of ours, so the offset lies between (before - page) and (after - page); the tightest
// of many probes bounds it, widened by the page clock's step (it may be coarsened).
async function pageClock(probes = 40) {
	const step = (await client.sync(`let a = performance.now(), b = a, d = Infinity;
		for (let i = 0; i < 200000 && d > 0.001; i++) { b = performance.now(); if (b > a) { d = Math.min(d, b - a); a = b; } }
		return d;`));
	let low = -Infinity;
	let high = Infinity;
	for (let i = 0; i < probes; i++) {
		const before = now();
		const page = await client.sync('return performance.now()');
		const after = now();
		low = Math.max(low, before - page);
		high = Math.min(high, after - page);
	}
	return { low: low - step, high: high + step, step };
}
let clock = { low: NaN, high: NaN, step: NaN };
// A page stamp on our clock: `late` for what follows one of our stamps (never earlier than true),
// `early` for what precedes one (never later than true).
const late = (pageMs) => pageMs + clock.high;
const early = (pageMs) => pageMs + clock.low;

// The direct side: the recorder's and the paste's own commands, no interface code between them.
const DIRECT_START = `
	const post = async (cmd, args = {}) => {
		const r = await window.__VOXQUILL_IPC__.post({ cmd, args });
		if (!r.ok) throw new Error(cmd + ': ' + JSON.stringify(r.error));
		return r.value;
	};
	await post('init_recording_session', { deviceIdentifier: args[0], recordingId: args[1], outputFolder: args[2] });
	await post('start_recording');
	return true;`;
const DIRECT_FINISH = `
	const stamp = () => performance.now();
	const post = async (cmd, a = {}) => {
		const r = await window.__VOXQUILL_IPC__.post({ cmd, args: a });
		if (!r.ok) throw new Error(cmd + ': ' + JSON.stringify(r.error));
		return r.value;
	};
	const [command, engineArgs] = args;
	const t = { start: stamp() };
	const stopped = await post('stop_recording');
	t.stopAnswered = stamp();
	const bytes = new Uint8Array(await (await fetch('voxquill-asset://localhost' + stopped.filePath.split('/').map(encodeURIComponent).join('/'))).arrayBuffer());
	// The length from the WAV header's byte rate (a plain 44-byte header, as the recorder writes).
	t.audioSeconds = (bytes.length - 44) / new DataView(bytes.buffer).getUint32(28, true);
	await post('close_recording_session');
	t.transcribePosted = stamp();
	const text = await post(command, { audioData: bytes, ...engineArgs });
	t.transcribeAnswered = stamp();
	await post('write_text', { text });
	t.writeAnswered = stamp();
	t.text = text;
	return t;`;

// --- the engines ---------------------------------------------------------------------------------
const moonshineDir = join(work, 'moonshine-tiny-en');
symlinkSync(fixtures.MOONSHINE_DIR, moonshineDir);
const engines = [
	{ service: 'moonshine', name: 'Moonshine', command: 'transcribe_audio_moonshine', device: { 'transcription.moonshine.modelPath': moonshineDir }, args: { modelPath: moonshineDir } },
	{ service: 'whispercpp', name: 'Whisper', command: 'transcribe_audio_whisper', device: { 'transcription.whispercpp.modelPath': fixtures.WHISPER_PHRASE }, args: { modelPath: fixtures.WHISPER_PHRASE, language: null, initialPrompt: null } },
	{ service: 'parakeet', name: 'Parakeet', command: 'transcribe_audio_parakeet', device: { 'transcription.parakeet.modelPath': fixtures.PARAKEET_DIR }, args: { modelPath: fixtures.PARAKEET_DIR } }
].filter((e) => wanted.includes(e.service));

const configure = (workspace, device) =>
	run(`${hook} await A.corvane.whenReady;
		for (const [k, v] of Object.entries(args[0])) A.corvane.kv.set(k, v);
		for (const [k, v] of Object.entries(args[1])) A.deviceConfig.set(k, v);
		return true;`, [workspace, device]);
const newestRow = () =>
	run(`${hook} const r = A.recordings.sorted[0]; return r ? { id: r.id, status: r.transcriptionStatus } : null;`).then((r) => r.value ?? null);
const recorderIdle = () =>
	run(`${hook} const r = await A.recorder.getRecorderState.fetch(); return r.data === 'IDLE';`).then((r) => r.value === true);

const first = (calls, test, after = 0) => calls.find((c) => test(c.cmd) && c.post >= after);
const isTranscribe = (cmd) => cmd.startsWith('transcribe_audio_');

// One take through the interface: hold, feed, let go, wait for the text and the settled row.
async function interfaceTake(engine, secs, audio) {
	await clearField();
	await takeCalls();
	const rowBefore = (await newestRow())?.id;
	await sendKey('press');
	await waitFor('the recording to start', async () => !(await recorderIdle()), 20_000);
	await Promise.all([feed(audio), sleep(secs * 1000 + 300)]);
	const release = await sendKey('release');
	await waitFor('the text in the field', () => fieldText.trim() !== '', 120_000);
	const textAt = fieldAt;
	const text = fieldText.trim();
	await waitFor('the row to settle', async () => {
		const r = await newestRow();
		return r && r.id !== rowBefore && (r.status === 'DONE' || r.status === 'FAILED');
	}, 60_000);
	const calls = (await takeCalls()).map((c) => ({ ...c, post: late(c.post), answer: late(c.answer) }));
	const stop = first(calls, (c) => c === 'stop_recording', release);
	const upload = first(calls, (c) => c === 'upload', stop?.answer ?? release);
	const transcribe = first(calls, isTranscribe, release);
	const write = first(calls, (c) => c === 'write_text', release);
	const posted = Math.min(upload?.post ?? Infinity, transcribe?.post ?? Infinity);
	return {
		text,
		stopAnswered: stop.answer - release,
		transcribePosted: posted - release,
		transcribeAnswered: transcribe.answer - release,
		writeAnswered: write ? write.answer - release : NaN,
		textInTarget: textAt - release,
		engine: transcribe.answer - posted,
		// Marks the page set after the release (a build instrumented with performance.mark).
		marks: Object.fromEntries(calls.filter((c) => c.cmd.startsWith('mark ') && c.post >= release).map((c) => [c.cmd.slice(5), c.post - release])),
		calls: calls.filter((c) => c.post >= release).map((c) => `${c.cmd} ${(c.post - release).toFixed(0)}-${(c.answer - release).toFixed(0)}`)
	};
}

// One take with no interface: the same recording, then the commands back to back.
async function directTake(engine, secs, audio, index) {
	await clearField();
	keys.tell(`focus ${targetXid}`);
	await keys.next((l) => l.startsWith('focus '));
	await sleep(200);
	// The recordings folder, as the interface's recorder uses: the file scheme reads only there.
	const started = await run(DIRECT_START, [process.env.VOXQUILL_TEST_PULSE_PIPE_NAME, `direct-${engine.service}-${secs}-${index}`, recordingsDir]);
	if (started.error) throw new Error(started.error);
	await Promise.all([feed(audio), sleep(secs * 1000 + 300)]);
	const t = await run(DIRECT_FINISH, [engine.command, engine.args]);
	if (t.error) throw new Error(t.error);
	const r = t.value;
	await waitFor('the text in the field', () => fieldText.trim() !== '', 60_000);
	return {
		text: r.text.trim(),
		// The only stamp not from the page: its start carried over as early as it can have been.
		textInTarget: fieldAt - early(r.start),
		stopAnswered: r.stopAnswered - r.start,
		transcribePosted: r.transcribePosted - r.start,
		transcribeAnswered: r.transcribeAnswered - r.start,
		writeAnswered: r.writeAnswered - r.start,
		engine: r.transcribeAnswered - r.transcribePosted,
		audioSeconds: r.audioSeconds
	};
}

// 500 (or N) recordings in the folder, stored through the page like any other, and settled.
async function addRecordings(count) {
	await run(`${hook}
		const at = Date.parse('2026-01-01T00:00:00.000Z');
		for (let i = 0; i < args[0]; i++) {
			const when = new Date(at + i * 60_000).toISOString();
			A.recordings.set({ id: 'bench-' + String(i).padStart(4, '0'), title: '', recordedAt: when, updatedAt: when,
				transcript: 'an earlier dictation number ' + i + ' with a few more words in it', transcriptionStatus: 'DONE' });
		}
		return true;`, [count]);
	await waitFor(`${count} markdown files`, () => mdFiles('bench-') >= count, 120_000);
	await sleep(2000);
}

// A home history reload as the page makes it (only new and changed files read), beside a read of
// every markdown file through the same bridge calls, as a reload did before; both warm, alternated,
// their lists of ids checked equal.
async function timeHistoryReload(rounds = 7) {
	const timed = { page: [], everyFile: [] };
	let same = true;
	for (let i = 0; i < rounds; i++) {
		for (const side of i % 2 ? ['page', 'everyFile'] : ['everyFile', 'page']) {
			const r = await run(side === 'page'
				? `${hook} const t = performance.now(); const list = await A.history.load();
					return { ms: performance.now() - t, ids: list.map((e) => e.id).sort() };`
				: `const post = async (cmd, a) => { const r = await window.__VOXQUILL_IPC__.post({ cmd, args: a }); if (!r.ok) throw new Error(r.error); return r.value; };
					const t = performance.now();
					const names = (await post('plugin:fs|read_dir', { path: args[0] })).map((e) => e.name).filter((n) => n.endsWith('.md'));
					const texts = await Promise.all(names.map((n) => post('plugin:fs|read_text_file', { path: args[0] + '/' + n })));
					const ms = performance.now() - t;
					const ids = texts.filter((x) => /\\n---\\n[\\s\\S]*\\S/.test(x)).map((x) => /^id: (.*)$/m.exec(x)[1]).sort();
					return { ms, ids };`, [recordingsDir]);
			if (!r.value) throw new Error(`history reload: ${r.error}`);
			timed[side].push(r.value.ms);
			timed[`${side}Ids`] = r.value.ids;
		}
		same &&= JSON.stringify(timed.pageIds) === JSON.stringify(timed.everyFileIds);
	}
	console.log(`home history reload with ${timed.pageIds.length} entries (median of ${rounds}, ms): the page's ${median(timed.page).toFixed(1)}, every file read ${median(timed.everyFile).toFixed(1)}; lists ${same ? 'equal' : 'DIFFER'}`);
}

const STAGES = ['stopAnswered', 'transcribePosted', 'transcribeAnswered', 'writeAnswered', 'textInTarget'];
const median = (xs) => {
	const s = xs.filter(Number.isFinite).sort((a, b) => a - b);
	if (!s.length) return NaN;
	return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const mdFiles = (prefix = '') => {
	try {
		return readdirSync(recordingsDir).filter((n) => n.startsWith(prefix) && n.endsWith('.md')).length;
	} catch {
		return 0;
	}
};
const fmt = (v) => (Number.isFinite(v) ? v.toFixed(0).padStart(6) : '     -');
// A take's stages in the order they must happen (the write's answer and the text in the field
// may come either way round: the paste lands before the write's wait is over).
const inOrder = (t) =>
	0 <= t.stopAnswered && t.stopAnswered <= t.transcribePosted && t.transcribePosted <= t.transcribeAnswered &&
	t.transcribeAnswered <= t.writeAnswered && t.transcribeAnswered <= t.textInTarget;
// The overhead (less the paste wait) is the part before the engine call plus the part after it.
const parts = (t) => ({ before: t.transcribePosted, after: t.textInTarget - t.transcribeAnswered });

let targetXid = 0;
const results = { figures: [] };
try {
	targetXid = Number((await target.next((l) => l.startsWith('xid '))).line.split(' ')[1]);
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => client.sync('return !!window.__VOXQUILL_AUTOMATION__'), 30_000);
	const wrapped = await run(INSTRUMENT);
	if (wrapped.value !== 'function') throw new Error(`the page's calls cannot be stamped: ${JSON.stringify(wrapped)}`);
	clock = await pageClock();
	console.log(`page clock on CLOCK_MONOTONIC: offset known within ${(clock.high - clock.low).toFixed(2)} ms (page clock step ${clock.step.toFixed(3)} ms)`);
	await configure(
		{ 'output.transcription.clipboard': false, 'output.transcription.cursor': true, 'output.transcription.enter': false, 'transcription.compressionEnabled': false, 'retention.strategy': 'keep-forever' },
		{ 'recording.method': 'native', 'recording.native.deviceId': process.env.VOXQUILL_TEST_PULSE_PIPE_NAME }
	);
	if (recordingCount > 0) await addRecordings(recordingCount);
	if (recordingCount > 0) await timeHistoryReload();
	// The key listener is started by the page's start-up.
	await sleep(1500);
	console.log(`recordings in the folder: ${mdFiles()}; ${runs} takes per side; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);

	for (const engine of engines) {
		await configure({ 'transcription.service': engine.service }, engine.device);
		await sleep(500);
		for (const secs of seconds) {
			const audio = noise(secs);
			const sides = { interface: [], direct: [] };
			const failures = [];
			// A warm-up take of each side first, left out of the figures.
			for (let i = -1; i < runs; i++) {
				const order = i % 2 === 0 ? ['interface', 'direct'] : ['direct', 'interface'];
				for (const side of order) {
					try {
						const take = side === 'interface' ? await interfaceTake(engine, secs, audio) : await directTake(engine, secs, audio, i);
						if (i >= 0) sides[side].push(take);
					} catch (error) {
						failures.push(`${side}: ${String(error?.message ?? error).slice(0, 200)}`);
					}
					// Past the cool-down before the next take.
					await sleep(1000);
				}
			}
			const texts = new Set([...sides.interface, ...sides.direct].map((t) => t.text));
			console.log(`\n${engine.name}, ${secs} s of speech (medians of ${sides.interface.length} / ${sides.direct.length} takes, ms from release or from the stop call)`);
			console.log(`  side        stop ans  tr posted  tr answer  write ans  text in field  engine call  overhead`);
			for (const side of ['interface', 'direct']) {
				const takes = sides[side];
				const m = Object.fromEntries([...STAGES, 'engine'].map((s) => [s, median(takes.map((t) => t[s]))]));
				const overhead = median(takes.map((t) => t.textInTarget - t.engine - PASTE_WAIT_MS));
				console.log(`  ${side.padEnd(10)} ${fmt(m.stopAnswered)}   ${fmt(m.transcribePosted)}     ${fmt(m.transcribeAnswered)}     ${fmt(m.writeAnswered)}     ${fmt(m.textInTarget)}       ${fmt(m.engine)}    ${fmt(overhead)}`);
				results.figures.push({ engine: engine.name, seconds: secs, side, medians: m, overhead, takes });
			}
			for (const side of ['interface', 'direct']) {
				const takes = sides[side];
				console.log(`  ${side.padEnd(10)} before the engine call ${fmt(median(takes.map((t) => parts(t).before)))}, after it ${fmt(median(takes.map((t) => parts(t).after)))}; stages in order in ${takes.filter(inOrder).length}/${takes.length} takes`);
			}
			console.log(`  audio recorded on the direct side: ${median(sides.direct.map((t) => t.audioSeconds)).toFixed(2)} s`);
			console.log(`  texts ${texts.size === 1 ? 'equal on both sides' : 'DIFFER: ' + JSON.stringify([...texts])}`);
			const markNames = [...new Set(sides.interface.flatMap((t) => Object.keys(t.marks)))];
			const markAt = (n) => median(sides.interface.map((t) => t.marks[n]));
			if (markNames.length)
				console.log(`  page marks after release (medians): ${markNames.sort((a, b) => markAt(a) - markAt(b)).map((n) => `${n} ${markAt(n).toFixed(0)}`).join(', ')}`);
			if (sides.interface[0]?.calls) console.log(`  interface calls after release (one take): ${sides.interface.at(-1).calls.join(', ')}`);
			for (const f of failures) console.log(`  failed take: ${f}`);
		}
	}
	const end = await pageClock();
	console.log(`\npage clock offset now within [${(end.low - clock.low).toFixed(2)}, ${(end.high - clock.high).toFixed(2)}] ms of the first measure (drift check)`);
	console.log(`overhead = text in field - engine call - ${PASTE_WAIT_MS} ms paste wait; load average now ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
} catch (error) {
	console.log(`release_to_text: the run did not complete: ${error?.stack ?? error}`);
} finally {
	writeFileSync(resultFile, JSON.stringify(results));
	target.child.kill();
	keys.child.kill();
}
