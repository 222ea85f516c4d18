// Drives each program through WebKitWebDriver (started by handoff.sh), in alternating turns, and
// runs the floor program between them; prints the medians side by side.
//
//   node handoff.mjs <driver url> <bare_upload> <audio folder> <rounds> <program>...
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pickFolder } from '../../tests/e2e/support/pick_folder.mjs';
import { driver } from '../../tests/e2e/support/webdriver.mjs';

const [driverUrl, bare, folder, roundsText, ...programs] = process.argv.slice(2);
const rounds = Number(roundsText);
const RUNS = 7;
const GAP_MS = 400;
const SECONDS = [5, 10, 20, 40];

function floatWav(seconds, rate = 48000, channels = 2) {
	const frames = seconds * rate;
	const data = Buffer.alloc(frames * channels * 4);
	for (let i = 0, x = 2463534242; i < frames * channels; i++) {
		x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
		const t = Math.floor(i / channels) / rate;
		data.writeFloatLE(0.3 * Math.sin(2 * Math.PI * 440 * t) + ((x % 2000) - 1000) / 20000, i * 4);
	}
	const header = Buffer.alloc(44);
	header.write('RIFF', 0); header.writeUInt32LE(36 + data.length, 4); header.write('WAVE', 8);
	header.write('fmt ', 12); header.writeUInt32LE(16, 16); header.writeUInt16LE(3, 20);
	header.writeUInt16LE(channels, 22); header.writeUInt32LE(rate, 24);
	header.writeUInt32LE(rate * channels * 4, 28); header.writeUInt16LE(channels * 4, 32);
	header.writeUInt16LE(32, 34); header.write('data', 36); header.writeUInt32LE(data.length, 40);
	return Buffer.concat([header, data]);
}

// In the page: the file read once (not timed), then `runs` calls GAP ms apart, each timed from
// the call to its answer.
const pageScript = `
	const [path, model, runs, gap] = args;
	const response = await fetch('voxquill-asset://localhost' + path.split('/').map(encodeURIComponent).join('/'));
	if (!response.ok) throw new Error('local file answered ' + response.status);
	const bytes = new Uint8Array(await response.arrayBuffer());
	const times = [];
	const answers = new Set();
	for (let i = 0; i < runs; i++) {
		await new Promise((r) => setTimeout(r, gap));
		const started = performance.now();
		const r = await window.__VOXQUILL_IPC__.post({ cmd: 'transcribe_audio_whisper', args: { audioData: bytes, modelPath: model } });
		times.push(performance.now() - started);
		answers.add(JSON.stringify(r));
	}
	return { times, answers: [...answers] };`;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const ms = (v) => (v === undefined ? '—' : v.toFixed(1)).padStart(8);

let broken = 0;
const client = driver(driverUrl);
mkdirSync(folder, { recursive: true });
const files = SECONDS.map((s) => {
	const path = join(folder, `${s}s-48000-2-float.wav`);
	writeFileSync(path, floatWav(s));
	return { seconds: s, path, bytes: floatWav(s).length };
});
const missingModel = join(folder, 'no-such-model.bin');
const times = programs.map(() => SECONDS.map(() => []));
const floor = SECONDS.map(() => []);
const answers = new Set();

try {
	for (let round = 0; round < rounds; round++) {
		for (let p = 0; p < programs.length; p++) {
			// Alternate the order as well as the turns.
			const index = round % 2 ? programs.length - 1 - p : p;
			const session = await client.open(programs[index]);
			try {
				await client.interfaceLoaded();
				const picked = await pickFolder(client.call, folder);
				if (picked?.value !== folder) throw new Error(`picking the audio folder failed: ${JSON.stringify(picked)}`);
				const declared = await client.call('plugin:asset-scope|declare_folder', { path: folder });
				if (!declared?.ok) throw new Error(`declaring the audio folder failed: ${JSON.stringify(declared)}`);
				for (let f = 0; f < files.length; f++) {
					const r = await client.run(pageScript, [files[f].path, missingModel, RUNS, GAP_MS]);
					if (!r.value) throw new Error(`${programs[index]}: ${r.error}`);
					times[index][f].push(...r.value.times);
					for (const a of r.value.answers) answers.add(a);
				}
			} finally {
				await client.wd('DELETE', `/session/${session}`).catch(() => null);
			}
		}
		const out = execFileSync(bare, [String(RUNS), String(GAP_MS), ...files.map((f) => f.path)], { encoding: 'utf8', timeout: 300_000 });
		for (const line of out.trim().split('\n')) {
			const [f, bytes, median] = line.split(' ').map(Number);
			if (!Number.isFinite(median) || bytes !== files[f]?.bytes) throw new Error(`floor program: ${out.slice(0, 300)}`);
			floor[f].push(median);
		}
	}
	if (answers.size !== 1) {
		broken++;
		console.log(`the programs answered differently: ${[...answers].join(' | ').slice(0, 400)}`);
	} else {
		console.log(`every call answered: ${[...answers][0].slice(0, 200)}`);
	}
	console.log(`page → core, transcribe_audio_whisper with a missing model; median of ${RUNS} calls ${GAP_MS} ms apart × ${rounds} turns`);
	programs.forEach((p, i) => console.log(`  [${i}] ${p}`));
	console.log(`take   MB      floor ${programs.map((_, i) => `    [${i}]`).join('')}${programs.length > 1 ? '  [1]/[0]' : ''}`);
	for (let f = 0; f < files.length; f++) {
		const m = programs.map((_, i) => median(times[i][f]));
		console.log(`${String(files[f].seconds).padStart(2)} s ${(files[f].bytes / 1e6).toFixed(2).padStart(6)}  ${ms(median(floor[f]))}` +
			`${m.map(ms).join('')}${programs.length > 1 ? `    ${(m[1] / m[0]).toFixed(2)}` : ''}`);
	}
	const at = (i, s) => median(times[i][SECONDS.indexOf(s)]);
	console.log(`40 s / 10 s:  floor ${(median(floor[3]) / median(floor[1])).toFixed(2)}` +
		programs.map((_, i) => `  [${i}] ${(at(i, 40) / at(i, 10)).toFixed(2)}`).join(''));
} catch (e) {
	broken++;
	console.log(`bench stopped: ${e.stack || e}`);
}
process.exit(broken ? 1 : 0);
