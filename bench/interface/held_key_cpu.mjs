// One bench run (started by held_key_cpu.sh): the CPU time of the program's web processes on the
// home page at rest, with the trigger key held, and with the key held and the main window's
// animations stopped, the three states alternating take by take; then a screenshot of the held
// state (main window and overlay).
//
//   node held_key_cpu.mjs <driver url> <program> <fixtures.json> <result file> <screenshot.png>
import { execFileSync, spawn } from 'node:child_process';
import { createWriteStream, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { driver, waitFor } from '../../tests/e2e/support/webdriver.mjs';

const [driverUrl, program, fixturesFile, resultFile, shot] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const client = driver(driverUrl);
const { run } = client;
const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const seconds = Number(process.env.HELD_KEY_CPU_SECONDS || 5);
const takes = 3;
const TICKS = Number(execFileSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).trim());

// The key, through XTest, from a helper that stays up between takes.
const keys = spawn('/usr/bin/python3', [join(here, '../pipeline/key_sender.py'), 'XF86WakeUp'], { stdio: ['pipe', 'pipe', 'inherit'] });
const answers = [];
createInterface({ input: keys.stdout }).on('line', (line) => answers.shift()?.(line));
const sendKey = (action) =>
	new Promise((resolve, reject) => {
		answers.push(resolve);
		keys.stdin.write(`${action}\n`);
		setTimeout(() => reject(new Error(`no answer to ${action}`)), 10_000).unref();
	});

// Speech-level noise for the microphone while the key is held.
const noise = new Int16Array(16000 * (seconds + 2));
for (let i = 0, x = 2463534242; i < noise.length; i++) {
	x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
	noise[i] = (x % 19661) - 9830;
}
const feed = () => new Promise((resolve) => createWriteStream(process.env.VOXQUILL_TEST_PULSE_FIFO).end(Buffer.from(noise.buffer), resolve));

// The program started by the driver runs with this run's HOME; its web processes are below it.
function webProcesses() {
	const ours = execFileSync('pgrep', ['-f', `^${program}`], { encoding: 'utf8' }).trim().split('\n').filter((pid) => {
		try { return readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0').includes(`HOME=${process.env.HOME}`); } catch { return false; }
	});
	const below = (pid) => {
		const kids = [];
		try {
			for (const t of execFileSync('ls', [`/proc/${pid}/task`], { encoding: 'utf8' }).trim().split('\n'))
				kids.push(...readFileSync(`/proc/${pid}/task/${t}/children`, 'utf8').trim().split(/\s+/).filter(Boolean));
		} catch {}
		return kids.flatMap((k) => [k, ...below(k)]);
	};
	return ours.flatMap(below).filter((pid) => {
		try { return /WebProces/.test(readFileSync(`/proc/${pid}/comm`, 'utf8')); } catch { return false; }
	});
}
// User and system time of a process, in clock ticks (fields 14 and 15 of its stat line).
const cpuTicks = (pid) => {
	const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
	const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
	return Number(fields[11]) + Number(fields[12]);
};
// Cores used by each web process over `seconds`.
async function measure(pids) {
	const before = pids.map(cpuTicks);
	const start = performance.now();
	await sleep(seconds * 1000);
	const elapsed = (performance.now() - start) / 1000;
	return pids.map((pid, i) => (cpuTicks(pid) - before[i]) / TICKS / elapsed);
}

const recorderState = () => run(`${hook} const r = await A.recorder.getRecorderState.fetch(); return r.data;`).then((r) => r.value);
const STOP_ANIMATIONS = `
	const style = document.createElement('style');
	style.id = 'bench-no-animation';
	style.textContent = '*, *::before, *::after { animation: none !important; }';
	document.head.append(style);
	return true;`;
const RESUME_ANIMATIONS = "document.getElementById('bench-no-animation')?.remove(); return true;";

async function held(body) {
	const fed = feed();
	await sendKey('press');
	await waitFor('the recording to start', async () => (await recorderState()) === 'RECORDING', 20_000);
	// Past the overlay's first paint and the button's change of state.
	await sleep(700);
	try {
		return await body();
	} finally {
		await sendKey('release');
		await fed;
		await waitFor('the recorder at rest', async () => (await recorderState()) === 'IDLE', 60_000);
		await sleep(2500);
	}
}

const results = { figures: {} };
try {
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => client.sync('return !!window.__VOXQUILL_AUTOMATION__'), 30_000);
	const moonshineDir = join(dirname(resultFile), 'moonshine-tiny-en');
	symlinkSync(fixtures.MOONSHINE_DIR, moonshineDir);
	await run(`${hook} await A.corvane.whenReady;
		for (const [k, v] of Object.entries(args[0])) A.corvane.kv.set(k, v);
		for (const [k, v] of Object.entries(args[1])) A.deviceConfig.set(k, v);
		return true;`, [
		{ 'transcription.service': 'moonshine', 'transcription.compressionEnabled': false, 'output.transcription.clipboard': false, 'output.transcription.cursor': false },
		{ 'recording.method': 'native', 'recording.native.deviceId': process.env.VOXQUILL_TEST_PULSE_PIPE_NAME, 'transcription.moonshine.modelPath': moonshineDir }
	]);
	// Past the start-up's toasts and checks.
	await sleep(8000);
	const pids = webProcesses();
	if (pids.length === 0) throw new Error('no web process found');
	const states = {
		'at rest': () => measure(pids),
		'key held': () => held(() => measure(pids)),
		'key held, no animation': async () => {
			await run(STOP_ANIMATIONS);
			try {
				return await held(() => measure(pids));
			} finally {
				await run(RESUME_ANIMATIONS);
			}
		}
	};
	const names = Object.keys(states);
	const seen = Object.fromEntries(names.map((n) => [n, []]));
	for (let t = 0; t < takes; t++) {
		// Rotate the order take by take.
		for (let s = 0; s < names.length; s++) {
			const name = names[(s + t) % names.length];
			seen[name].push(await states[name]());
		}
	}
	const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
	console.log(`web processes ${pids.join(', ')}; cores over ${seconds} s, median of ${takes} takes (each process, then the sum)`);
	for (const name of names) {
		const perProcess = pids.map((_, i) => median(seen[name].map((take) => take[i])));
		const sum = median(seen[name].map((take) => take.reduce((a, b) => a + b, 0)));
		results.figures[name] = { perProcess, sum };
		console.log(`  ${name.padEnd(24)} ${perProcess.map((c) => c.toFixed(2)).join('  ')}   sum ${sum.toFixed(2)}`);
	}
	// What the held state looks like: the whole screen, main window and overlay.
	await held(async () => {
		execFileSync('import', ['-window', 'root', shot]);
		console.log(`  screenshot of the held state: ${shot}`);
	});
} catch (error) {
	console.log(`held_key_cpu: ${error?.stack ?? error}`);
	process.exitCode = 1;
} finally {
	keys.kill();
	writeFileSync(resultFile, JSON.stringify(results));
}
