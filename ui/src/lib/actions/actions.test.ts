import { describe, expect, it } from 'vitest';
import { CorvaneError } from '$lib/result/corvane-error';
import { Err, Ok } from '$lib/result/result';
import type { DeviceOutcome } from '$lib/recorder/types';
import { SideWork } from '$lib/bridge/side-work';
import { aTransformation, deferred, harness } from '$test/actions-harness';

const outcome = (o: DeviceOutcome) => async () => Ok(o);

describe('manual recording', () => {
	it('a start then a stop records, transcribes and ends pending only after the pipeline', async () => {
		const h = harness();
		await h.actions.startManualRecording();
		expect(h.recording).toBe(true);
		h.advance(1500);
		await h.actions.stopManualRecording();
		expect(h.steps).toEqual(
			expect.arrayContaining([
				'sound manual-start',
				'sound manual-stop',
				'analytics manual_recording_completed',
				'row DONE'
			])
		);
		expect(h.steps.indexOf('sound manual-stop')).toBeLessThan(h.steps.indexOf('row UNPROCESSED'));
		expect(h.settings.mode).toBe('manual');
		expect(h.flags.manualRecordingStartTime).toBeNull();
	});

	it('the start cue goes out as the recording runs, ahead of the toasts held meanwhile', async () => {
		const gate = new SideWork({ maxHoldMs: 60_000 });
		const h = harness({ sideWork: gate });
		h.bridge.answer('plugin:notification|notify', null);
		const starting = h.actions.startManualRecording();
		// Opening the output takes the page's thread: it waits for a task of its own, after the start's call.
		expect(h.steps).not.toContain('wake manual-start');
		await starting;
		const cue = h.steps.indexOf('sound manual-start');
		expect(cue).toBeGreaterThan(h.steps.indexOf('recorder start'));
		expect(cue).toBeLessThan(h.steps.indexOf('loading: 🎙️ Preparing to record...'));
		expect(gate.held).toBe(false);
		await new Promise((resolve) => setTimeout(resolve, 0));
		expect(h.steps).toContain('wake manual-start');
	});

	it('the stop cue sounds at the release, while the recorder still waits for late audio', async () => {
		const late = deferred<void>();
		const h = harness({ stopWait: late.promise });
		await h.actions.startManualRecording();
		const stopping = h.actions.stopManualRecording();
		await Promise.resolve();
		expect(h.steps).toContain('sound manual-stop');
		expect(h.recording).toBe(true);
		late.resolve();
		await stopping;
		expect(h.steps.filter((s) => s === 'sound manual-stop')).toHaveLength(1);
		expect(h.steps).toContain('row DONE');
	});

	it.each([
		{ reason: 'no-device-selected', stored: {}, variant: 'success', title: '🎙️ VoxQuill is recording...' },
		{
			reason: 'preferred-device-unavailable',
			stored: { 'recording.native.deviceId': 'usb' },
			variant: 'info',
			title: '🎙️ Switched to different microphone'
		}
	] as const)('a start on a fallback microphone ($reason): stored only in place of a missing one', async (c) => {
		// With none chosen the default is asked for at every start, so the first one must not pin it.
		const h = harness({ start: outcome({ outcome: 'fallback', reason: c.reason, deviceId: 'usb' }) });
		await h.actions.startManualRecording();
		expect(h.settings.devices).toEqual(c.stored);
		expect(h.toasts.at(-1)).toMatchObject({ variant: c.variant, title: c.title });
	});

	it('a failed start shows the recorder error under the start toast, plays nothing and frees the busy flag', async () => {
		const h = harness({
			start: async () => Err(CorvaneError({ title: '❌ Failed to start recording', description: 'no mic' }))
		});
		await h.actions.startManualRecording();
		const [loading, error] = h.toasts;
		expect(error).toMatchObject({ variant: 'error', title: '❌ Failed to start recording', id: loading.id });
		expect(h.steps.some((s) => s.startsWith('sound'))).toBe(false);
		expect(h.flags.isRecordingOperationBusy).toBe(false);
	});

	it('a second start while the first is in progress is ignored', async () => {
		const gate = deferred<void>();
		const h = harness({ start: async () => (await gate.promise, Ok({ outcome: 'success', deviceId: 'mic' })) });
		const first = h.actions.startManualRecording();
		await h.actions.startManualRecording();
		expect(h.logs).toContain('Recording operation already in progress, ignoring start');
		gate.resolve();
		await first;
		expect(h.recorderCalls.start).toBe(1);
	});

	it.each([
		{ recording: true, status: 'success: ✅ All Done!', sound: true },
		{ recording: false, status: 'info: No active recording', sound: false }
	])('cancel with a recording running: $recording', async ({ recording, status, sound }) => {
		const h = harness();
		if (recording) await h.actions.startManualRecording();
		await h.actions.cancelManualRecording();
		expect(h.steps.at(sound ? -2 : -1)).toBe(status);
		expect(h.steps.includes('sound manual-cancel')).toBe(sound);
		expect(h.rows.size).toBe(0);
	});
});

describe('the toggle and the cool-down', () => {
	it('ignores a toggle within the cool-down and while a transcription runs; push-to-talk still starts', async () => {
		const h = harness();
		await h.actions.toggleManualRecording();
		await h.actions.toggleManualRecording();
		expect(h.flags.isCooldown).toBe(true);

		await h.actions.toggleManualRecording();
		expect(h.logs).toContain('[Trigger] ignored — in cooldown');
		expect(h.recorderCalls.start).toBe(1);

		await h.actions.pushToTalk('Pressed');
		expect(h.recorderCalls.start).toBe(2);
		await h.actions.pushToTalk('Released');

		h.expireTimers();
		h.flags.isPipelineRunning = true;
		await h.actions.toggleManualRecording();
		expect(h.logs).toContain('[Trigger] ignored — pipeline running');
		h.flags.isPipelineRunning = false;
		await h.actions.toggleManualRecording();
		expect(h.recorderCalls.start).toBe(3);
	});

	it('a failed state fetch shows the error and neither starts nor stops', async () => {
		const h = harness({ state: async () => Err(CorvaneError({ title: '❌ Failed to get recorder state' })) });
		await h.actions.toggleManualRecording();
		expect(h.steps).toEqual(['error: ❌ Failed to get recorder state']);
		expect(h.recorderCalls).toEqual({ start: 0, stop: 0 });
	});
});

describe('push-to-talk', () => {
	it('a release during a slow start stops the recording as soon as it has started', async () => {
		const gate = deferred<void>();
		const h = harness({ start: async () => (await gate.promise, Ok({ outcome: 'success', deviceId: 'mic' })) });
		const press = h.actions.pushToTalk('Pressed');
		const release = h.actions.pushToTalk('Released');
		await Promise.resolve();
		expect(h.recorderCalls.stop).toBe(0);
		gate.resolve();
		await Promise.all([press, release]);
		expect(h.recording).toBe(false);
		expect(h.recorderCalls.stop).toBe(1);
		expect(h.rows.get('rec1')?.transcriptionStatus).toBe('DONE');
	});

	it('a release after a start that failed asks the recorder for nothing', async () => {
		const gate = deferred<void>();
		const h = harness({
			start: async () => (await gate.promise, Err(CorvaneError({ title: '❌ Failed to start recording' })))
		});
		const press = h.actions.pushToTalk('Pressed');
		const release = h.actions.pushToTalk('Released');
		gate.resolve();
		await Promise.all([press, release]);
		expect(h.recorderCalls.stop).toBe(0);
		expect(h.toasts.filter((t) => t.variant === 'error').map((t) => t.title)).toEqual(['❌ Failed to start recording']);
	});
});

describe('uploads', () => {
	it('skips what is not audio or video and runs one pipeline per file', async () => {
		const h = harness();
		const files = [
			new File(['a'], 'a.wav', { type: 'audio/wav' }),
			new File(['t'], 'notes.txt', { type: 'text/plain' }),
			new File(['v'], 'v.mp4', { type: 'video/mp4' })
		];
		expect(await h.actions.uploadRecordings({ files })).toEqual(Ok({ processedCount: 2, skippedCount: 1 }));
		expect(h.toasts.find((t) => t.variant === 'warning')).toMatchObject({
			title: '⚠️ Some files were skipped',
			description: '1 file(s) were not audio or video files'
		});
		expect([...h.rows.values()].map((r) => r.transcriptionStatus)).toEqual(['DONE', 'DONE']);
		expect(
			h.toasts
				.filter((t) => t.title === '📁 File uploaded successfully!')
				.map((t) => t.description)
				.sort()
		).toEqual(['a.wav', 'v.mp4']);
		expect(h.settings.mode).toBe('upload');
	});

	it('answers NoImportableFiles and does nothing else when no file is usable', async () => {
		const h = harness();
		const r = await h.actions.uploadRecordings({ files: [new File(['t'], 't.txt', { type: 'text/plain' })] });
		expect(r.error).toMatchObject({ name: 'NoImportableFiles', message: 'No valid audio or video files found' });
		expect(h.steps).toEqual([]);
	});
});

describe('the clipboard transformation', () => {
	it.each([
		{ name: 'nothing selected', selected: null, title: '⚠️ No transformation selected' },
		{ name: 'a deleted one', selected: 'gone', title: '⚠️ Transformation not found', cleared: true },
		{
			name: 'an unreadable clipboard',
			selected: 't1',
			read: new Error('x11 gone'),
			title: '❌ Failed to read clipboard'
		},
		{ name: 'a blank clipboard', selected: 't1', clip: '  \n', title: '📋 Empty clipboard' }
	])('$name: an error toast from the action, nothing delivered', async ({ selected, read, clip, title, cleared }) => {
		const h = harness({ selectedTransformationId: selected, transformations: [aTransformation('t1')] });
		if (read) h.bridge.fail('plugin:clipboard-manager|read_text', read);
		if (clip !== undefined) h.bridge.answer('plugin:clipboard-manager|read_text', clip);
		const r = await h.actions.runTransformationOnClipboard();
		expect(r.error).toMatchObject({ title });
		expect(h.toasts.map((t) => `${t.variant}: ${t.title}`)).toEqual([`error: ${title}`]);
		if (cleared) expect(h.settings.selectedId).toBeNull();
	});

	it('runs the selected transformation on the clipboard text and delivers it', async () => {
		const h = harness({ selectedTransformationId: 't1', transformations: [aTransformation('t1')] });
		expect((await h.actions.runTransformationOnClipboard()).error).toBeNull();
		expect(h.steps).toEqual([
			'loading: 🔄 Running transformation...',
			'sound transformationComplete',
			'clipboard CLIPBOARD TEXT',
			'success: 🔄 Transformation complete and copied to clipboard!'
		]);
	});
});
