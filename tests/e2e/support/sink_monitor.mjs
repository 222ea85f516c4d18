// What reaches the sound server: the default sink's monitor recorded with parec, each block stamped
// with the wall-clock time it arrived, and the sounds found in it (stretches above -40 dBFS), each
// with the wall-clock time it started at the sink, and where known clips sounded in it. A media element
// whose play() resolved may still have sent nothing; only this tells.
import { execFileSync, spawn } from 'node:child_process';
import { parseWav } from './wav.mjs';

const RATE = 16000;
const now = () => performance.timeOrigin + performance.now();

export function defaultSinkMonitor() {
	const info = execFileSync('pactl', ['info'], { encoding: 'utf8', timeout: 10_000 });
	const sink = /^Default Sink: (.+)$/m.exec(info)?.[1];
	if (!sink) throw new Error(`no default sink: ${info}`);
	return `${sink}.monitor`;
}

/**
 * Starts recording `source` (the default sink's monitor); `stop(clips)` ends it and answers the sounds
 * and where each of `clips` (see findClips) sounded.
 */
export function recordMonitor(source = defaultSinkMonitor()) {
	const parec = spawn(
		'timeout',
		['600', 'parec', '-d', source, '--raw', '--format=s16le', `--rate=${RATE}`, '--channels=1', '--latency-msec=10'],
		{ stdio: ['ignore', 'pipe', 'inherit'] }
	);
	const blocks = [];
	// Each block's end (in samples recorded so far) and the instant it arrived.
	const arrivals = [];
	let samples = 0;
	parec.stdout.on('data', (block) => {
		arrivals.push({ end: samples + block.length / 2, at: now() });
		blocks.push(block);
		samples += block.length / 2;
	});
	return {
		started: () => samples > 0,
		/** Everything recorded so far, as s16le mono PCM at 16 kHz. */
		pcm: () => Buffer.concat(blocks),
		async stop(clips = {}) {
			parec.kill('SIGTERM');
			await new Promise((resolve) => (parec.exitCode !== null ? resolve() : parec.once('exit', resolve)));
			const all = Buffer.concat(blocks);
			const pcm = new Int16Array(all.buffer, all.byteOffset, Math.floor(all.length / 2));
			const clock = sampleClock(arrivals);
			return { sounds: findSounds(pcm, clock), cues: findClips(pcm, clock, clips), timing: clockReport(arrivals) };
		}
	};
}

/**
 * The wall-clock instant (ms) each recorded sample was played at, from the blocks' arrivals
 * ({end, at}: the samples recorded up to the block's end, and when it arrived). A block arrives after
 * its last sample was played, so each block at or after a sample bounds that sample's instant from
 * above by its arrival less the audio between them, and the smallest bound is the best. Blocks
 * before a sample bound nothing: the server records nothing while the sink is suspended (idle for a
 * while), so the recording can hold less time than passed.
 */
export function sampleClock(arrivals, rate = RATE) {
	const bound = originBounds(arrivals, rate);
	return (sample) => {
		// The first block that holds the sample.
		let low = 0;
		let high = arrivals.length - 1;
		while (low < high) {
			const middle = (low + high) >> 1;
			if (arrivals[middle].end > sample) high = middle;
			else low = middle + 1;
		}
		return (sample / rate) * 1000 + bound[low];
	};
}

/**
 * For each block, the instant (ms) the recording's first sample was played at, at the latest, as that
 * block and the ones after it tell: the least of their arrivals less the audio recorded up to them.
 */
function originBounds(arrivals, rate) {
	const bound = new Float64Array(arrivals.length);
	let least = Infinity;
	for (let i = arrivals.length - 1; i >= 0; i--) {
		least = Math.min(least, arrivals[i].at - (arrivals[i].end / rate) * 1000);
		bound[i] = least;
	}
	return bound;
}

/**
 * How the recording kept time, to tell a program that was late from a clock that was wrong: the audio
 * recorded against the wall-clock time that passed, the longest wait between two blocks, and each
 * place where the clock's origin moved by more than 20 ms (audio missing from the recording).
 */
export function clockReport(arrivals, rate = RATE) {
	if (arrivals.length === 0) return { recordedMs: 0, wallMs: 0, longestWaitMs: 0, originSteps: [] };
	const first = arrivals[0].at - (arrivals[0].end / rate) * 1000;
	const bound = originBounds(arrivals, rate);
	const originSteps = [];
	let longestWaitMs = 0;
	for (let i = 1; i < arrivals.length; i++) {
		longestWaitMs = Math.max(longestWaitMs, arrivals[i].at - arrivals[i - 1].at);
		if (Math.abs(bound[i] - bound[i - 1]) > 20)
			originSteps.push({ atMs: Math.round(arrivals[i].at - first), byMs: Math.round(bound[i] - bound[i - 1]) });
	}
	return {
		recordedMs: Math.round((arrivals.at(-1).end / rate) * 1000),
		wallMs: Math.round(arrivals.at(-1).at - first),
		longestWaitMs: Math.round(longestWaitMs),
		originSteps
	};
}

/**
 * Stretches of sound: 5 ms windows whose level is above -40 dBFS, joined across gaps of up to 40 ms.
 * Each answers its start as `clock` gives it for the sample (by default ms into the recording) and its
 * length (ms).
 */
export function findSounds(pcm, clock = (sample) => (sample / RATE) * 1000, rate = RATE) {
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
	return sounds.map((s) => ({ at: clock(Math.round((s.start * rate) / 1000)), ms: Math.round(s.end - s.start) }));
}

/** A 16-bit PCM WAV file's first channel, as numbers, with its rate. */
function clipSamples(bytes) {
	const wav = parseWav(bytes);
	if (wav.bits !== 16 || !wav.data) throw new Error(`only 16-bit PCM clips are read: ${wav.error ?? wav.bits}`);
	const view = new DataView(wav.data.buffer, wav.data.byteOffset, wav.data.byteLength);
	const frames = Math.floor(wav.data.length / 2 / wav.channels);
	const samples = new Float64Array(frames);
	for (let i = 0; i < frames; i++) samples[i] = view.getInt16(i * 2 * wav.channels, true);
	return { rate: wav.rate, samples };
}

/** Band-limited resampling (a Hann-windowed sinc, cut off a little below the lower Nyquist). */
function resample(samples, from, to) {
	const ratio = to / from;
	const cutoff = 0.9 * Math.min(1, ratio) * 0.5; // in cycles per input sample
	const half = 32;
	const out = new Float64Array(Math.floor(samples.length * ratio));
	for (let n = 0; n < out.length; n++) {
		const centre = n / ratio;
		let sum = 0;
		for (let k = Math.ceil(centre - half); k <= Math.floor(centre + half); k++) {
			if (k < 0 || k >= samples.length) continue;
			const x = k - centre;
			const sinc = x === 0 ? 2 * cutoff : Math.sin(2 * Math.PI * cutoff * x) / (Math.PI * x);
			sum += samples[k] * sinc * (0.5 + 0.5 * Math.cos((Math.PI * x) / half));
		}
		out[n] = sum;
	}
	return out;
}

/**
 * Where known clips sound in the recording: for each clip (a name and its WAV bytes), the places whose
 * normalised cross-correlation with the clip reaches `threshold`, one per stretch of the clip's length.
 * Sounds that follow each other closely, or overlap, are still told apart, which a level threshold
 * cannot do. Each answers the clip's name, its start as `clock` gives it for the sample and its score (0..1;
 * near 1 when the whole clip arrived as it was played, lower when the sink dropped part of it).
 */
export function findClips(pcm, clock, clips, { rate = RATE, threshold = 0.6 } = {}) {
	const signal = Float64Array.from(pcm);
	// Running energy, so each window's norm costs nothing.
	const energy = new Float64Array(signal.length + 1);
	for (let i = 0; i < signal.length; i++) energy[i + 1] = energy[i] + signal[i] * signal[i];
	const loud = findSounds(pcm, (sample) => (sample / rate) * 1000, rate);
	const found = [];
	for (const [name, bytes] of Object.entries(clips)) {
		const wav = clipSamples(bytes);
		// The clip with 20 ms of quiet before it: a ringing clip matches itself shifted by whole periods
		// nearly as well, but only at its true start is the stretch before it quiet.
		const lead = Math.round(rate * 0.02);
		const clip = resample(wav.samples, wav.rate, rate);
		const template = new Float64Array(lead + clip.length);
		template.set(clip, lead);
		const norm = Math.sqrt(template.reduce((s, v) => s + v * v, 0));
		const length = template.length;
		const scores = new Float64Array(signal.length);
		// Only where something sounded is there anything to match.
		for (const sound of loud) {
			const first = Math.max(0, Math.floor((sound.at * rate) / 1000) - length);
			const last = Math.min(signal.length - length, Math.ceil(((sound.at + sound.ms) * rate) / 1000));
			for (let at = first; at <= last; at++) {
				let dot = 0;
				for (let i = 0; i < length; i++) dot += signal[at + i] * template[i];
				const windowNorm = Math.sqrt(energy[at + length] - energy[at]);
				scores[at] = windowNorm > 0 ? dot / (norm * windowNorm) : 0;
			}
		}
		// Peaks: the best place within a clip's length on either side.
		for (let at = 0; at < scores.length; at++) {
			if (scores[at] < threshold) continue;
			let best = true;
			for (let j = Math.max(0, at - length); j < Math.min(scores.length, at + length) && best; j++) {
				if (scores[j] > scores[at] || (scores[j] === scores[at] && j < at)) best = false;
			}
			if (best) found.push({ clip: name, at: clock(at + lead), score: Math.round(scores[at] * 100) / 100 });
		}
	}
	return found.sort((a, b) => a.at - b.at);
}
