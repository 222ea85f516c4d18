import { beforeEach, describe, expect, it, vi } from 'vitest';

const shown = vi.hoisted(() => [] as string[]);
vi.mock('$lib/services/notifications/feedback-sink', () => ({
	notifyLater: (_variant: string, payload: { title: string }) => void shown.push(payload.title)
}));

type Module = typeof import('./recording-commands');
let m: Module;

beforeEach(async () => {
	shown.length = 0;
	vi.resetModules();
	m = await import('./recording-commands');
});

/** A pipeline that logs each call, and a load that the test finishes itself. */
function pipeline() {
	const calls: string[] = [];
	const record = (name: string) => async () => void calls.push(name);
	const commands = {
		startManualRecording: record('start'),
		stopManualRecording: record('stop'),
		toggleManualRecording: record('toggle'),
		cancelManualRecording: record('cancel'),
		startVadRecording: record('vad-start'),
		stopVadRecording: record('vad-stop'),
		toggleVadRecording: record('vad-toggle'),
		openTransformationPicker: record('picker'),
		runTransformationOnClipboard: record('clipboard'),
		uploadRecordings: async (files: File[]) => {
			calls.push(`upload ${files.length}`);
			return { data: { processedCount: files.length, skippedCount: 0 }, error: null };
		},
		pushToTalk: async (state: 'Pressed' | 'Released') => void calls.push(state)
	};
	let finish!: (ok: boolean) => void;
	const load = new Promise<void>((resolve, reject) => {
		finish = (ok) => (ok ? resolve() : reject(new Error('chunk failed to load')));
	});
	return { calls, commands, load, finish };
}

describe('commands that come while the pipeline loads', () => {
	it('wait for it and then run in the order they came, push-to-talk included', async () => {
		const p = pipeline();
		m.awaitRecordingCommands(p.load.then(() => m.provideRecordingCommands(p.commands)));
		const done = [
			m.recordingCommands.pushToTalk('Pressed'),
			m.recordingCommands.toggleManualRecording(),
			m.recordingCommands.pushToTalk('Released'),
			m.recordingCommands.uploadRecordings([new File(['x'], 'a.wav')])
		];
		await Promise.resolve();
		expect(p.calls).toEqual([]);
		p.finish(true);
		const results = await Promise.all(done);
		expect(p.calls).toEqual(['Pressed', 'toggle', 'Released', 'upload 1']);
		expect(results[3]).toEqual({ data: { processedCount: 1, skippedCount: 0 }, error: null });
		expect(shown).toEqual([]);
		// Once loaded, a command runs at once.
		await m.recordingCommands.stopManualRecording();
		expect(p.calls.at(-1)).toBe('stop');
	});

	it('a call made after the pipeline is installed but before the queue has run still comes after it', async () => {
		const p = pipeline();
		let installed!: () => void;
		const load = new Promise<void>((resolve) => (installed = resolve));
		m.awaitRecordingCommands(load);
		const first = m.recordingCommands.pushToTalk('Pressed');
		m.provideRecordingCommands(p.commands);
		const second = m.recordingCommands.pushToTalk('Released');
		installed();
		await Promise.all([first, second]);
		expect(p.calls).toEqual(['Pressed', 'Released']);
	});

	it.each([
		['fails to load', false],
		['loads without installing itself', true]
	])('says recording is not available when the pipeline %s', async (_name, ok) => {
		const p = pipeline();
		m.awaitRecordingCommands(p.load);
		const press = m.recordingCommands.pushToTalk('Pressed');
		const release = m.recordingCommands.pushToTalk('Released');
		const upload = m.recordingCommands.uploadRecordings([]);
		p.finish(ok);
		await Promise.all([press, release]);
		expect((await upload).error).toMatchObject({ name: 'Unavailable' });
		// One message for the press and one for the upload; a release alone says nothing.
		expect(shown).toEqual(['Recording is not available', 'Recording is not available']);
		expect(p.calls).toEqual([]);
	});

	it('with no pipeline on its way, a press is reported at once', async () => {
		await m.recordingCommands.startManualRecording();
		expect(shown).toEqual(['Recording is not available']);
	});
});
