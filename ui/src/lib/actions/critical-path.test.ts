import { describe, expect, it } from 'vitest';
import { CorvaneError } from '$lib/result/corvane-error';
import { Err, Ok } from '$lib/result/result';
import { blobOfBytes } from '$lib/bridge/blob-bytes';
import { SideWork } from '$lib/bridge/side-work';
import { harness } from '$test/actions-harness';

// The calls of a push-to-talk stop as they leave the page, with the application's side work
// (system notifications, the audio save) passing the gate as it does in the application.
function dictation(options: { transcribe?: 'ok' | 'missing model'; stopBlob?: Blob } = {}) {
	const gate = new SideWork({ maxHoldMs: 60_000 });
	const h = harness({
		sideWork: gate,
		stopBlob: options.stopBlob,
		saveAudio: () =>
			gate.run(async () => {
				await h.bridge.invoke('plugin:fs|write_file', { path: '/rec/rec1.wav', data: new Uint8Array(1) } as never);
				return Ok(undefined);
			}),
		transcribe: async () => {
			// The model check goes first, as the local services do; it is on the critical path too.
			await h.bridge.invoke('plugin:fs|stat', { path: '/models/m' });
			if (options.transcribe === 'missing model')
				return Err(CorvaneError({ title: '❌ Model Directory Not Found', description: 'gone' }));
			return Ok(await h.bridge.invoke('transcribe_audio_moonshine', { audioData: new Uint8Array(1), modelPath: '/m' }));
		}
	});
	h.bridge
		.answer('plugin:fs|write_file', null as never)
		.answer('plugin:fs|stat', { isDirectory: true, size: 1 } as never)
		.answer('transcribe_audio_moonshine', 'hello world')
		.answer('plugin:notification|notify', null);
	const calls = () => h.bridge.calls.map((c) => c.command);
	return { h, gate, calls };
}

describe('side work on a dictation’s way to the cursor', () => {
	it('waits until the transcription call is out, and again while the text is written at the cursor', async () => {
		const { h, gate, calls } = dictation();
		await h.actions.startManualRecording();
		h.bridge.calls.splice(0);
		await h.actions.stopManualRecording();

		expect(calls()).toEqual([
			'plugin:fs|stat',
			'transcribe_audio_moonshine',
			// "Recording stopped", then the save, in the order they were asked for.
			'plugin:notification|notify',
			'plugin:fs|write_file',
			'plugin:clipboard-manager|write_text',
			'write_text',
			// The delivery's outcome, then the completion.
			'plugin:notification|notify',
			'plugin:notification|notify'
		]);
		expect(h.steps).toContain('success: ✨ Recording Complete!');
		expect(gate.held).toBe(false);
	});

	it('draws no toast until the transcription call is out, then every one in the order asked', async () => {
		const { h } = dictation();
		await h.actions.startManualRecording();
		h.drawnAfter.splice(0);
		await h.actions.stopManualRecording();
		const early = h.drawnAfter.filter((d) => !d.calls.includes('transcribe_audio_moonshine'));
		expect(early.map((d) => d.title)).toEqual([]);
		expect(h.drawnAfter.map((d) => d.title)).toEqual([
			'⏸️ Stopping recording...',
			'🎙️ Recording stopped',
			'📋 Transcribing...',
			'📝 Recording transcribed, copied to clipboard, and written to cursor!',
			'✨ Recording Complete!'
		]);
	});

	it('draws no toast of a start until the recording runs, then each one in the order asked', async () => {
		const gate = new SideWork({ maxHoldMs: 60_000 });
		const h = harness({
			sideWork: gate,
			start: async () => {
				await h.bridge.invoke('start_recording');
				return Ok({ outcome: 'success', deviceId: 'mic' } as never);
			}
		});
		h.bridge.answer('start_recording', null as never).answer('plugin:notification|notify', null);
		await h.actions.startManualRecording();
		expect(h.drawnAfter.filter((d) => !d.calls.includes('start_recording'))).toEqual([]);
		expect(h.drawnAfter.map((d) => d.title)).toEqual(['🎙️ Preparing to record...', '🎙️ VoxQuill is recording...']);
		expect(gate.held).toBe(false);
	});

	it('takes the size of a recording read from its file without asking the blob store', async () => {
		const stopBlob = blobOfBytes(new Uint8Array([1, 2, 3]), 'audio/wav');
		Object.defineProperty(stopBlob, 'size', {
			get: () => {
				throw new Error('asked the blob store');
			}
		});
		const { h } = dictation({ stopBlob });
		await h.actions.startManualRecording();
		await h.actions.stopManualRecording();
		expect(h.steps).toContain('analytics manual_recording_completed');
		expect(h.steps).toContain('success: ✨ Recording Complete!');
	});

	it('a transcription that fails before its call lets the side work go when it settles', async () => {
		const { h, gate, calls } = dictation({ transcribe: 'missing model' });
		await h.actions.startManualRecording();
		h.bridge.calls.splice(0);
		await h.actions.stopManualRecording();
		expect(calls()).toEqual([
			'plugin:fs|stat',
			'plugin:notification|notify',
			'plugin:fs|write_file',
			'plugin:notification|notify'
		]);
		expect(h.steps.at(-1)).toBe('error: ❌ Model Directory Not Found');
		expect(gate.held).toBe(false);
	});

	it('a stop that fails lets go of the gate at once', async () => {
		const { h, gate } = dictation();
		await h.actions.stopManualRecording();
		expect(h.steps).toContain('error: ❌ Failed to stop recording');
		expect(gate.held).toBe(false);
	});
});
