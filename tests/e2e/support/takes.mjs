// What the take suites and benches ask of the page's automation hook, and the start they share: the
// program opened and set to transcribe with the generated Whisper model that always says its phrase,
// pasting and copying nothing, so that takes leave the desktop alone.
import { closeSync, constants, openSync, writeSync } from 'node:fs';
import { waitFor } from './webdriver.mjs';

const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';

export function takeHooks(run) {
	return {
		/** Writes workspace settings, then device settings. */
		configure: (workspace, device) =>
			run(`${hook}
				for (const [k, v] of Object.entries(args[0])) A.corvane.kv.set(k, v);
				for (const [k, v] of Object.entries(args[1])) A.deviceConfig.set(k, v);
				return true;`, [workspace, device]),
		recorderState: () =>
			run(`${hook} const r = await A.recorder.getRecorderState.fetch(); return r.error ? 'error: ' + JSON.stringify(r.error) : r.data;`)
				.then((r) => r.value ?? r.error),
		newestRow: () =>
			run(`${hook} const r = A.recordings.sorted[0]; return r ? { id: r.id, status: r.transcriptionStatus } : null;`)
				.then((r) => r.value ?? null),
		rowCount: () => run(`${hook} return A.recordings.count;`).then((r) => r.value)
	};
}

/** Opens the program for quiet takes; answers the driver's session id. */
export async function openForQuietTakes(client, program, fixtures) {
	const session = await client.open(program);
	await client.interfaceLoaded();
	await waitFor('the automation hook', () => client.sync('return !!window.__VOXQUILL_AUTOMATION__'), 15_000);
	await takeHooks(client.run).configure(
		{
			'transcription.service': 'whispercpp',
			'output.transcription.clipboard': false,
			'output.transcription.cursor': false,
			'output.transcription.enter': false,
			'transcription.compressionEnabled': false
		},
		{ 'recording.method': 'native', 'transcription.whispercpp.modelPath': fixtures.WHISPER_PHRASE }
	);
	// The key listener is started by the page's start-up; give it its moment.
	await new Promise((r) => setTimeout(r, 1000));
	return session;
}

/**
 * Writes `seconds` of noise at the level of speech to the pipe source's FIFO (16 kHz mono s16),
 * which passes it on as it is. Never blocks: a pipe nobody has read from (a take that went to
 * another source) may be full, and what does not fit is dropped.
 */
export function feedPipeNoise(seconds) {
	const samples = new Int16Array(Math.round(16000 * seconds));
	for (let i = 0, x = 2463534242; i < samples.length; i++) {
		x ^= x << 13; x >>>= 0; x ^= x >>> 17; x ^= x << 5; x >>>= 0;
		samples[i] = (x % 19661) - 9830;
	}
	const fd = openSync(process.env.VOXQUILL_TEST_PULSE_FIFO, constants.O_WRONLY | constants.O_NONBLOCK);
	try {
		writeSync(fd, Buffer.from(samples.buffer));
	} catch (e) {
		if (e.code !== 'EAGAIN') throw e;
	} finally {
		closeSync(fd);
	}
}
