// One bench run (started by dictation_rss.sh): dictations through the record button's command in
// the real program, each a second of speech-level noise from the private daemon's FIFO-fed source
// transcribed by a generated test model (Whisper unless DICTATION_RSS_ENGINE names moonshine or
// parakeet), and the RSS of the program and of its web processes at each checkpoint.
//
//   node dictation_rss.mjs <driver url> <program> <fixtures.json> <result file> <checkpoint...>
import { execFileSync } from 'node:child_process';
import { closeSync, openSync, readFileSync, writeFileSync, writeSync } from 'node:fs';
import { driver, waitFor } from '../../tests/e2e/support/webdriver.mjs';

const [driverUrl, program, fixturesFile, resultFile, ...marks] = process.argv.slice(2);
const checkpoints = marks.map(Number).sort((a, b) => a - b);
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const client = driver(driverUrl);
const { run } = client;
const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const engine = process.env.DICTATION_RSS_ENGINE || 'whispercpp';
const models = { whispercpp: fixtures.WHISPER_PHRASE, moonshine: fixtures.MOONSHINE_DIR, parakeet: fixtures.PARAKEET_DIR };
if (!models[engine]) throw new Error(`DICTATION_RSS_ENGINE: no test model for ${engine}`);

const samples = new Int16Array(16000);
for (let i = 0, x = 2463534242; i < samples.length; i++) {
	x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
	samples[i] = (x % 19661) - 9830;
}
const feed = () => {
	const fd = openSync(process.env.VOXQUILL_TEST_PULSE_FIFO, 'w');
	writeSync(fd, Buffer.from(samples.buffer));
	closeSync(fd);
};

// The program started by the driver runs with this run's HOME; its web processes are below it.
function ownPrograms() {
	return execFileSync('pgrep', ['-f', `^${program}`], { encoding: 'utf8' }).trim().split('\n').filter((pid) => {
		try { return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${process.env.HOME}`); } catch { return false; }
	});
}

// Resident memory of one process in MiB: all of it, and its anonymous part (heap, arenas, stacks:
// what the process itself allocated, without the mapped libraries).
function memory(pid) {
	try {
		const status = readFileSync(`/proc/${pid}/status`, 'utf8');
		const kib = (field) => Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(status)?.[1] ?? 0);
		return { pid, name: /^Name:\s+(.*)$/m.exec(status)[1], rss: +(kib('VmRSS') / 1024).toFixed(1), anon: +(kib('RssAnon') / 1024).toFixed(1) };
	} catch {
		return null;
	}
}

function processes() {
	const ours = ownPrograms();
	const below = (pid) => {
		let kids = [];
		try {
			for (const t of execFileSync('ls', [`/proc/${pid}/task`], { encoding: 'utf8' }).trim().split('\n'))
				kids.push(...readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim().split(/\s+/).filter(Boolean));
		} catch {}
		return kids.flatMap((k) => [k, ...below(k)]);
	};
	return {
		program: ours.map(memory).filter(Boolean),
		web: ours.flatMap(below).map(memory).filter((m) => m && /WebProces/.test(m.name))
	};
}

const results = { figures: [] };
try {
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => client.sync('return !!window.__VOXQUILL_AUTOMATION__ && !!window.commands'), 30_000);
	await run(`${hook} await A.corvane.whenReady;
		for (const [k, v] of Object.entries(args[0])) A.corvane.kv.set(k, v);
		for (const [k, v] of Object.entries(args[1])) A.deviceConfig.set(k, v);
		return true;`, [
		{
			'transcription.service': engine,
			'transcription.compressionEnabled': false,
			'output.transcription.clipboard': true,
			'output.transcription.cursor': false,
			'retention.strategy': 'limit-count',
			'retention.maxCount': 100
		},
		{
			'recording.method': 'native',
			'recording.native.deviceId': process.env.VOXQUILL_TEST_PULSE_PIPE_NAME,
			[`transcription.${engine}.modelPath`]: models[engine]
		}
	]);
	await sleep(3000);
	const started = Date.now();
	let done = 0;
	let failed = 0;
	for (const mark of checkpoints) {
		for (; done < mark; done++) {
			const r = await run(`${hook}
				const state = async () => (await A.recorder.getRecorderState.fetch()).data;
				const rows = A.recordings.count;
				await window.commands.toggleManualRecording();
				const end = Date.now() + 20000;
				while (Date.now() < end && (await state()) !== 'RECORDING') await new Promise((r) => setTimeout(r, 50));
				return { recording: (await state()) === 'RECORDING', rows };`);
			if (!r.value?.recording) { failed++; await sleep(1000); continue; }
			feed();
			await sleep(300);
			// The stop answers once the pipeline has delivered and stored the text.
			const stopped = await run(`${hook} const at = performance.now(); await window.commands.toggleManualRecording();
				const end = Date.now() + 20000;
				while (Date.now() < end && A.recordings.sorted[0]?.transcriptionStatus === 'TRANSCRIBING') await new Promise((r) => setTimeout(r, 50));
				return { ms: performance.now() - at, status: A.recordings.sorted[0]?.transcriptionStatus };`);
			if (stopped.value?.status !== 'DONE') failed++;
			await sleep(800); // past the cool-down
		}
		await sleep(3000);
		const { program: own, web } = processes();
		const rows = (await run(`${hook} return A.recordings.count;`)).value;
		const line = { dictations: done, rows, failed, seconds: Math.round((Date.now() - started) / 1000), program: own, web };
		results.figures.push(line);
		const shown = (list) => list.map((m) => `${m.rss} (anon ${m.anon})`).join(' / ') || '-';
		console.log(`after ${String(done).padStart(3)} dictations: program RSS MiB ${shown(own)}; web process RSS MiB ${shown(web)}; rows ${rows}; failed ${failed}; ${line.seconds} s`);
	}
} catch (error) {
	console.log(`dictation_rss: ${error?.stack ?? error}`);
} finally {
	writeFileSync(resultFile, JSON.stringify(results));
}
