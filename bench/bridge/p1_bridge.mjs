// Drives the real program through WebKitWebDriver (started by p1_bridge.sh). For each recording,
// runs alternate between the two ways bytes reach the core, and each run is timed in the page
// from the read of the file to the command's answer. Prints medians; exits 1 only when a path
// delivers different bytes or a different answer (a broken comparison, not a slow one).
//
//   node p1_bridge.mjs <driver url> <program> <audio folder> <runs> <session file>
// P1_SECONDS (say "10" or "1,10") limits the recording lengths; all of 1, 10 and 60 s by default.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { driver } from '../../tests/e2e/support/webdriver.mjs';

const [driverUrl, program, folder, runsText, sessionFile] = process.argv.slice(2);
const runs = Number(runsText);
const client = driver(driverUrl);

function floatWav(seconds, rate, channels) {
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

// In the page: the file through the file scheme, then the call by one of the two paths. The old
// path is the bridge's earlier form: base64 of the bytes inside the JSON message.
const pageScript = `
	const [path, mode, cmd, extra] = args;
	const BINARY = '\\u0000vqbin';
	const toBase64 = (bytes) => {
		let text = '';
		for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
		return btoa(text);
	};
	const started = performance.now();
	const response = await fetch('voxquill-asset://localhost' + path.split('/').map(encodeURIComponent).join('/'));
	if (!response.ok) throw new Error('local file answered ' + response.status);
	const bytes = new Uint8Array(await response.arrayBuffer());
	const read = performance.now();
	let ok, answer;
	if (mode === 'json') {
		const callArgs = { ...extra, audioData: { [BINARY]: 0 } };
		if (cmd === 'plugin:fs|write_file') { delete callArgs.audioData; callArgs.data = { [BINARY]: 0 }; }
		const reply = await window.webkit.messageHandlers.voxquill.postMessage(
			{ json: JSON.stringify({ cmd, args: callArgs }), buffers: [toBase64(bytes)] });
		ok = reply.ok; answer = JSON.parse(reply.json);
	} else {
		const callArgs = cmd === 'plugin:fs|write_file' ? { ...extra, data: bytes } : { ...extra, audioData: bytes };
		const reply = await window.__VOXQUILL_IPC__.post({ cmd, args: callArgs });
		ok = reply.ok; answer = reply.ok ? reply.value : reply.error;
	}
	const done = performance.now();
	return { ok, answer, read: read - started, total: done - started };`;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor((s.length - 1) / 2)]; };
const fmt = (ms) => (ms === undefined ? '      —' : `${ms.toFixed(1).padStart(7)} ms`);

let broken = 0;
try {
	mkdirSync(folder, { recursive: true });
	const cases = [];
	for (const seconds of process.env.P1_SECONDS ? process.env.P1_SECONDS.split(',').map(Number) : [1, 10, 60]) {
		for (const [rate, channels, name] of [[48000, 2, '48 kHz stereo float'], [16000, 1, '16 kHz mono float']]) {
			const path = join(folder, `${seconds}s-${rate}-${channels}.wav`);
			writeFileSync(path, floatWav(seconds, rate, channels));
			cases.push({ path, label: `${String(seconds).padStart(2)} s ${name}` });
		}
	}
	writeFileSync(sessionFile, await client.open(program));
	await client.interfaceLoaded();
	// The audio folder lies outside the data folder: declared, as the interface declares a
	// recordings folder of the user's choice, so the page may read it through the file scheme.
	const declared = await client.call('plugin:asset-scope|declare_folder', { path: folder });
	if (!declared.ok) throw new Error(`declaring the audio folder failed: ${JSON.stringify(declared)}`);
	const missingModel = join(folder, 'no-such-model.bin');

	console.log('stop → samples at the engine (file read + transfer + conversion; the call ends at the missing model)');
	console.log(`median of ${runs} runs per path, paths alternating; "read" is the page's fetch of the file`);
	for (const c of cases) {
		// The bytes each path delivers, compared with the file.
		const source = readFileSync(c.path);
		for (const mode of ['json', 'upload']) {
			const copy = `${c.path}.${mode}.copy`;
			const r = await client.run(pageScript, [c.path, mode, 'plugin:fs|write_file', { path: copy }]);
			const same = r.value?.ok && Buffer.compare(readFileSync(copy), source) === 0;
			if (!same) { broken++; console.log(`  ${c.label}: ${mode} path delivered different bytes: ${JSON.stringify(r).slice(0, 300)}`); }
		}
		const times = { json: [], upload: [], jsonRead: [], uploadRead: [] };
		const answers = new Set();
		for (let i = 0; i < runs; i++) {
			for (const mode of i % 2 ? ['upload', 'json'] : ['json', 'upload']) {
				const r = await client.run(pageScript, [c.path, mode, 'transcribe_audio_whisper', { modelPath: missingModel }]);
				if (!r.value) { broken++; console.log(`  ${c.label}: ${mode}: ${r.error}`); continue; }
				answers.add(JSON.stringify(r.value.answer));
				times[mode].push(r.value.total);
				times[`${mode}Read`].push(r.value.read);
			}
		}
		if (c === cases[0]) console.log(`  (every call answered: ${[...answers][0]?.slice(0, 160)})`);
		if (answers.size !== 1) { broken++; console.log(`  ${c.label}: the paths answered differently: ${[...answers].join(' | ').slice(0, 400)}`); }
		const j = median(times.json), u = median(times.upload);
		console.log(`${c.label.padEnd(24)} (${(readFileSync(c.path).length / 1e6).toFixed(2)} MB)  JSON+base64 ${fmt(j)}  upload ${fmt(u)}  ` +
			`ratio ${(j / u).toFixed(2)}×   (read ${fmt(median(times.jsonRead))} / ${fmt(median(times.uploadRead))})`);
	}
} catch (e) {
	broken++;
	console.log(`bench stopped: ${e.stack || e}`);
}
process.exit(broken ? 1 : 0);
