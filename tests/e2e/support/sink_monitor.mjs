// What reaches the sound server: the default sink's monitor recorded with parec, each block stamped
// with the wall-clock time it arrived, and the sounds found in it (stretches above -40 dBFS), each
// with the wall-clock time it started at the sink. A media element whose play() resolved may still
// have sent nothing; only this tells.
import { execFileSync, spawn } from 'node:child_process';

const RATE = 16000;
const now = () => performance.timeOrigin + performance.now();

export function defaultSinkMonitor() {
	const info = execFileSync('pactl', ['info'], { encoding: 'utf8', timeout: 10_000 });
	const sink = /^Default Sink: (.+)$/m.exec(info)?.[1];
	if (!sink) throw new Error(`no default sink: ${info}`);
	return `${sink}.monitor`;
}

/** Starts recording `source` (the default sink's monitor); `stop()` ends it and answers the sounds. */
export function recordMonitor(source = defaultSinkMonitor()) {
	const parec = spawn(
		'timeout',
		['600', 'parec', '-d', source, '--raw', '--format=s16le', `--rate=${RATE}`, '--channels=1', '--latency-msec=10'],
		{ stdio: ['ignore', 'pipe', 'inherit'] }
	);
	const blocks = [];
	let samples = 0;
	// The earliest instant the first sample can have been taken: every block arrives after the last
	// of its samples was played, so the smallest arrival time less the audio before it bounds it.
	let origin = Infinity;
	parec.stdout.on('data', (block) => {
		const arrived = now();
		blocks.push(block);
		samples += block.length / 2;
		origin = Math.min(origin, arrived - (samples / RATE) * 1000);
	});
	return {
		started: () => samples > 0,
		/** Everything recorded so far, as s16le mono PCM at 16 kHz. */
		pcm: () => Buffer.concat(blocks),
		async stop() {
			parec.kill('SIGTERM');
			await new Promise((resolve) => (parec.exitCode !== null ? resolve() : parec.once('exit', resolve)));
			const all = Buffer.concat(blocks);
			return findSounds(new Int16Array(all.buffer, all.byteOffset, Math.floor(all.length / 2)), origin);
		}
	};
}

/**
 * Stretches of sound: 5 ms windows whose level is above -40 dBFS, joined across gaps of up to 40 ms.
 * Each answers its start as a wall-clock time (ms) and its length (ms).
 */
export function findSounds(pcm, origin, rate = RATE) {
	const window = Math.round(rate * 0.005);
	const threshold = 0.01 * 32768;
	const sounds = [];
	let current = null;
	for (let at = 0; at + window <= pcm.length; at += window) {
		let sum = 0;
		for (let i = at; i < at + window; i++) sum += pcm[i] * pcm[i];
		const loud = Math.sqrt(sum / window) > threshold;
		const ms = (at / rate) * 1000;
		if (loud) {
			if (current && ms - current.end <= 40) current.end = ms + 5;
			else sounds.push((current = { start: ms, end: ms + 5 }));
		}
	}
	return sounds.map((s) => ({ at: origin + s.start, ms: Math.round(s.end - s.start) }));
}
