import { describe, expect, it, vi } from 'vitest';
import { QueryClient } from '@tanstack/svelte-query';
import { Ok } from '$lib/result/result';
import { samplesToWavBlob, startMediaRecorderCapture, type AudioCapture } from './audio-capture';
import { createMediaStreams, type MediaDevicesLike } from './media-stream';
import { createNavigatorRecorder } from './navigator-recorder';
import { createRecorderLayer, type RecorderSettings } from './recorder-layer';
import type { DeviceOutcome, SendStatus } from './types';
import { createVadRecorder, type Detector, type DetectorCallbacks } from './vad-recorder.svelte';

class FakeTrack {
	stopped = false;
	stop() {
		this.stopped = true;
	}
}
const fakeStream = (deviceId: string) => {
	const track = Object.assign(new FakeTrack(), { getSettings: () => ({ deviceId }) });
	return Object.assign({ getTracks: () => [track], getAudioTracks: () => [track] } as unknown as MediaStream, {
		deviceId,
		track
	});
};
type TestStream = ReturnType<typeof fakeStream>;

/**
 * Media devices with the given microphones; `working` lists those that open, `systemDefault` the
 * one opened when no device is named (by default the first that works).
 */
function fakeMedia(ids: string[], working: string[] = ids, systemDefault: string | undefined = working[0]) {
	const opened: TestStream[] = [];
	const media: MediaDevicesLike = {
		async getUserMedia(constraints) {
			const wanted = ((constraints?.audio as MediaTrackConstraints).deviceId as { exact?: string } | undefined)?.exact;
			if (wanted !== undefined && !working.includes(wanted)) throw new Error(`NotReadableError: ${wanted}`);
			if (wanted === undefined && systemDefault === undefined) throw new Error('NotAllowedError');
			const s = fakeStream(wanted ?? systemDefault!);
			opened.push(s);
			return s;
		},
		async enumerateDevices() {
			return ids.map(
				(id) => ({ deviceId: id, kind: 'audioinput', label: `Mic ${id}`, groupId: '' }) as MediaDeviceInfo
			);
		}
	};
	return { media, opened };
}

describe('microphone streams of the web view', () => {
	it.each([
		{ ids: ['a', 'b'], working: ['a', 'b'], selected: 'b', want: { outcome: 'success', deviceId: 'b' } },
		{
			ids: ['a', 'b'],
			working: ['b'],
			selected: 'gone',
			want: { outcome: 'fallback', reason: 'preferred-device-unavailable', deviceId: 'b' }
		},
		{
			ids: ['a'],
			working: ['a'],
			selected: null,
			want: { outcome: 'fallback', reason: 'no-device-selected', deviceId: 'a' }
		},
		// None chosen: the system's default microphone, wherever the list has it.
		{
			ids: ['a', 'b'],
			working: ['a', 'b'],
			systemDefault: 'b',
			selected: null,
			want: { outcome: 'fallback', reason: 'no-device-selected', deviceId: 'b' }
		},
		// The web view opens its first listed one when none is named; the sound server's default is
		// another: that one is taken, by its name.
		{
			ids: ['a', 'b'],
			working: ['a', 'b'],
			soundServer: 'Mic b',
			selected: null,
			want: { outcome: 'fallback', reason: 'no-device-selected', deviceId: 'b' }
		},
		// A default the web view does not list (or cannot open): the web view's own choice.
		{
			ids: ['a', 'b'],
			working: ['a'],
			soundServer: 'Mic b',
			selected: null,
			want: { outcome: 'fallback', reason: 'no-device-selected', deviceId: 'a' }
		},
		{ ids: ['a'], working: [], selected: 'a', error: 'PreferredDeviceUnavailable' },
		{ ids: [], working: [], selected: null, error: 'NoDevicesFound' }
	])(
		'selected $selected among $ids (working $working)',
		async ({ ids, working, systemDefault, soundServer, selected, want, error }) => {
			const { media, opened } = fakeMedia(ids, working, systemDefault ?? working[0]);
			const r = await createMediaStreams(
				() => media,
				async () => soundServer ?? null
			).getRecordingStream(selected, () => {});
			if (error) return expect(r.error?.name).toBe(error);
			expect(r.data?.deviceOutcome).toEqual(want);
			// Only the stream handed out is still open: the one that made labels readable is released.
			expect(opened.filter((s) => !s.track.stopped)).toEqual([r.data!.stream]);
		}
	);
});

const capture = (blob = new Blob(['abc'], { type: 'audio/wav' })) => {
	const c = { mimeType: blob.type, stop: vi.fn(async () => blob), cancel: vi.fn() } satisfies AudioCapture;
	return c;
};

describe('web view recorder', () => {
	const params = { recordingId: 'r', selectedDeviceId: 'a', bitrateKbps: '128' };
	const setup = (startCapture = async () => capture()) => {
		const { media, opened } = fakeMedia(['a']);
		const nav = createNavigatorRecorder({ streams: createMediaStreams(() => media), startCapture, log: () => {} });
		return { nav, opened };
	};

	it('records, refuses a second start, and releases the microphone at stop', async () => {
		const { nav, opened } = setup();
		expect((await nav.startRecording(params, () => {})).data).toEqual({ outcome: 'success', deviceId: 'a' });
		expect((await nav.startRecording(params, () => {})).error?.name).toBe('AlreadyRecording');
		const stopped = await nav.stopRecording(() => {});
		expect(await stopped.data?.text()).toBe('abc');
		expect(opened.every((s) => s.track.stopped)).toBe(true);
		expect((await nav.getRecorderState()).data).toBe('IDLE');
	});

	it('a recorder that cannot start releases the stream and fails with InitFailed', async () => {
		const { nav, opened } = setup(async () => {
			throw new Error('NotSupportedError');
		});
		const r = await nav.startRecording(params, () => {});
		expect(r.error).toMatchObject({
			name: 'InitFailed',
			message: 'Failed to initialize the audio recorder: NotSupportedError'
		});
		expect(opened.every((s) => s.track.stopped)).toBe(true);
		expect((await nav.getRecorderState()).data).toBe('IDLE');
	});

	it('stop and cancel with nothing recording', async () => {
		const { nav } = setup();
		expect((await nav.stopRecording(() => {})).error?.message).toMatch(
			/^Cannot stop recording because no active recording/
		);
		expect((await nav.cancelRecording(() => {})).data).toEqual({ status: 'no-recording' });
	});

	it('cancel drops the capture and the microphone', async () => {
		const c = capture();
		const { nav, opened } = setup(async () => c);
		await nav.startRecording(params, () => {});
		expect((await nav.cancelRecording(() => {})).data).toEqual({ status: 'cancelled' });
		expect(c.cancel).toHaveBeenCalled();
		expect(opened.every((s) => s.track.stopped)).toBe(true);
	});
});

describe('media recorder capture', () => {
	it('takes the first supported type, the bit rate, one-second chunks, and joins the non-empty ones', async () => {
		const made: { options?: MediaRecorderOptions; timeslice?: number }[] = [];
		class FakeRecorder {
			static isTypeSupported = (t: string) => t === 'audio/ogg;codecs=opus' || t === 'audio/mp4';
			ondataavailable: ((e: { data: Blob }) => void) | null = null;
			onstop: (() => void) | null = null;
			onerror: unknown = null;
			state = 'inactive';
			constructor(
				_s: MediaStream,
				readonly options?: MediaRecorderOptions
			) {
				made.push({ options });
			}
			get mimeType() {
				return this.options?.mimeType ?? '';
			}
			start(timeslice: number) {
				made[0].timeslice = timeslice;
				this.state = 'recording';
				this.ondataavailable?.({ data: new Blob(['ab']) });
				this.ondataavailable?.({ data: new Blob([]) });
			}
			stop() {
				this.ondataavailable?.({ data: new Blob(['cd']) });
				this.state = 'inactive';
				this.onstop?.();
			}
		}
		const c = startMediaRecorderCapture(FakeRecorder as never, fakeStream('a'), '64');
		expect(made[0]).toEqual({
			options: { mimeType: 'audio/ogg;codecs=opus', audioBitsPerSecond: 64000 },
			timeslice: 1000
		});
		const blob = await c.stop();
		expect(await blob.text()).toBe('abcd');
		expect(blob.type).toBe('audio/ogg;codecs=opus');
	});

	it('WAV of captured samples: 44-byte float header, then the samples unchanged', async () => {
		const samples = new Float32Array([0.5, -0.25, 1]);
		const view = new DataView(await samplesToWavBlob(samples, 16000).arrayBuffer());
		expect(view.byteLength).toBe(44 + 12);
		expect([
			view.getUint16(20, true),
			view.getUint16(22, true),
			view.getUint32(24, true),
			view.getUint16(34, true)
		]).toEqual([3, 1, 16000, 32]);
		expect([view.getFloat32(44, true), view.getFloat32(48, true), view.getFloat32(52, true)]).toEqual([0.5, -0.25, 1]);
	});
});

describe('voice-activated recorder', () => {
	const setup = (detector: Partial<Detector> = {}, fail?: Error) => {
		const { media, opened } = fakeMedia(['a']);
		let callbacks!: DetectorCallbacks;
		const destroy = vi.fn(async () => {});
		const vad = createVadRecorder({
			streams: createMediaStreams(() => media),
			deviceId: () => 'a',
			log: () => {},
			createDetector: async (_stream, cb) => {
				if (fail) throw fail;
				callbacks = cb;
				return { start: async () => {}, destroy, ...detector };
			}
		});
		return { vad, opened, destroy, callbacks: () => callbacks };
	};

	it('follows the speech and hands each segment over as a 16 kHz WAV file', async () => {
		const { vad, callbacks } = setup();
		const blobs: Blob[] = [];
		const onSpeechStart = vi.fn();
		const onVADMisfire = vi.fn();
		expect(
			(await vad.startActiveListening({ onSpeechStart, onSpeechEnd: (b) => blobs.push(b), onVADMisfire })).data
		).toEqual({
			outcome: 'success',
			deviceId: 'a'
		});
		expect(vad.state).toBe('LISTENING');
		callbacks().onSpeechStart();
		expect(vad.state).toBe('SPEECH_DETECTED');
		callbacks().onVADMisfire();
		expect([vad.state, onVADMisfire.mock.calls.length]).toEqual(['LISTENING', 1]);
		callbacks().onSpeechStart();
		callbacks().onSpeechEnd(new Float32Array(160));
		expect(vad.state).toBe('LISTENING');
		expect(blobs.map((b) => [b.type, b.size])).toEqual([['audio/wav', 44 + 640]]);
		expect(onSpeechStart).toHaveBeenCalledTimes(2);
	});

	it('a second start fails; stop ends the detector and the microphone', async () => {
		const { vad, opened, destroy } = setup();
		const cbs = { onSpeechStart: () => {}, onSpeechEnd: () => {} };
		await vad.startActiveListening(cbs);
		const again = await vad.startActiveListening(cbs);
		expect(again.error).toMatchObject({
			title: '⚠️ VAD already active',
			description: 'Stop the current session before starting a new one.'
		});
		expect((await vad.stopActiveListening()).error).toBeNull();
		expect(destroy).toHaveBeenCalledOnce();
		expect(vad.state).toBe('IDLE');
		expect(opened.every((s) => s.track.stopped)).toBe(true);
		expect((await vad.stopActiveListening()).error).toBeNull();
	});

	it.each([
		['creation', { fail: new Error('model missing') }, '❌ Failed to initialize VAD'],
		[
			'start',
			{ detector: { start: async () => Promise.reject(new Error('worklet refused')) } },
			'❌ Failed to start VAD'
		]
	] as const)('a failed %s leaves IDLE with the microphone released', async (_what, opts, title) => {
		const { vad, opened, destroy } = setup(
			'detector' in opts ? opts.detector : {},
			'fail' in opts ? opts.fail : undefined
		);
		const r = await vad.startActiveListening({ onSpeechStart: () => {}, onSpeechEnd: () => {} });
		expect(r.error).toMatchObject({ title, action: { type: 'more-details' } });
		expect(vad.state).toBe('IDLE');
		expect(opened.every((s) => s.track.stopped)).toBe(true);
		if (title === '❌ Failed to start VAD') {
			expect(r.error?.description).toBe('Failed to start Voice Activity Detector. worklet refused');
			expect(destroy).toHaveBeenCalled();
		}
		// Nothing is left running: a new start is allowed.
		expect((await vad.startActiveListening({ onSpeechStart: () => {}, onSpeechEnd: () => {} })).error?.title).not.toBe(
			'⚠️ VAD already active'
		);
	});

	/** A detector whose load waits until `finish` is called, as the model's download and compile do. */
	const slowLoad = () => {
		const { media, opened } = fakeMedia(['a']);
		const loads: { finish: () => void; start: ReturnType<typeof vi.fn>; destroy: ReturnType<typeof vi.fn> }[] = [];
		const vad = createVadRecorder({
			streams: createMediaStreams(() => media),
			deviceId: () => null,
			log: () => {},
			createDetector: () =>
				new Promise<Detector>((resolve) => {
					const detector = { start: vi.fn(async () => {}), destroy: vi.fn(async () => {}) };
					loads.push({ finish: () => resolve(detector), ...detector });
				})
		});
		const loaded = () => vi.waitFor(() => expect(loads.length).toBeGreaterThan(0));
		return { vad, opened, loads, loaded };
	};
	const cbs = { onSpeechStart: () => {}, onSpeechEnd: () => {} };

	it('a second start while the detector loads fails as already active and opens nothing more', async () => {
		const { vad, opened, loads, loaded } = slowLoad();
		const first = vad.startActiveListening(cbs);
		await loaded();
		expect(vad.state).toBe('IDLE');
		const second = await vad.startActiveListening(cbs);
		expect(second.error).toMatchObject({ title: '⚠️ VAD already active' });
		loads[0].finish();
		expect((await first).error).toBeNull();
		expect(loads).toHaveLength(1);
		expect(opened.filter((s) => !s.track.stopped)).toHaveLength(1);
		await vad.stopActiveListening();
		expect(loads[0].destroy).toHaveBeenCalledOnce();
		expect(opened.every((s) => s.track.stopped)).toBe(true);
	});

	it('a stop while the detector loads closes the microphone at once and the detector never runs', async () => {
		const { vad, opened, loads, loaded } = slowLoad();
		const start = vad.startActiveListening(cbs);
		await loaded();
		expect((await vad.stopActiveListening()).error).toBeNull();
		expect(opened.every((s) => s.track.stopped)).toBe(true);
		// A new start is possible at once; the old load, when it ends, touches only its own.
		const again = vad.startActiveListening(cbs);
		await vi.waitFor(() => expect(loads).toHaveLength(2));
		loads[0].finish();
		expect((await start).error).toMatchObject({ title: '🛑 VAD start cancelled' });
		expect(loads[0].start).not.toHaveBeenCalled();
		expect(loads[0].destroy).toHaveBeenCalledOnce();
		loads[1].finish();
		expect((await again).error).toBeNull();
		expect([vad.state, opened.filter((s) => !s.track.stopped).length]).toEqual(['LISTENING', 1]);
	});

	it('lists the microphones as the query ["vad", "devices"]; a refusal is its own failure title', async () => {
		const queryClient = new QueryClient();
		const vad = createVadRecorder({
			streams: createMediaStreams(() => fakeMedia(['a', 'b']).media),
			deviceId: () => null,
			createDetector: async () => ({ start: async () => {}, destroy: async () => {} }),
			queryClient
		});
		expect((await vad.enumerateDevices.fetch()).data).toEqual([
			{ id: 'a', label: 'Mic a' },
			{ id: 'b', label: 'Mic b' }
		]);
		expect(queryClient.getQueryData(['vad', 'devices'])).toHaveLength(2);
		const refused = createVadRecorder({
			streams: createMediaStreams(() => fakeMedia([], []).media),
			deviceId: () => null,
			createDetector: async () => ({ start: async () => {}, destroy: async () => {} }),
			queryClient
		});
		const r = await refused.enumerateDevices.fetch();
		expect(r.error).toMatchObject({ title: '❌ Failed to enumerate devices' });
		expect(r.error?.description).toMatch(/^We need permission to see your microphones/);
	});

	it('a detector that fails to stop is reported, and still forgotten', async () => {
		const { vad } = setup({ destroy: async () => Promise.reject(new Error('stuck')) });
		await vad.startActiveListening({ onSpeechStart: () => {}, onSpeechEnd: () => {} });
		const r = await vad.stopActiveListening();
		expect(r.error).toMatchObject({
			title: '❌ Failed to stop VAD',
			description: 'Failed to stop Voice Activity Detector. stuck'
		});
		expect(vad.state).toBe('IDLE');
	});
});

describe('recorder layer', () => {
	const defaults: RecorderSettings = {
		'recording.method': 'native',
		'recording.native.deviceId': '',
		'recording.navigator.deviceId': null,
		'recording.ffmpeg.deviceId': null,
		'recording.navigator.bitrateKbps': '128',
		'recording.native.outputFolder': null,
		'recording.native.sampleRate': '48000',
		'recording.ffmpeg.globalOptions': '',
		'recording.ffmpeg.inputOptions': '-f pulse',
		'recording.ffmpeg.outputOptions': ''
	};
	const fakeClient = () => ({
		getRecorderState: vi.fn(async () => Ok('IDLE' as const)),
		enumerateDevices: vi.fn(async () => Ok([])),
		startRecording: vi.fn(async (_params: unknown, _send: SendStatus) =>
			Ok<DeviceOutcome>({ outcome: 'success', deviceId: 'a' })
		),
		stopRecording: vi.fn(async () => Ok(new Blob(['x']))),
		cancelRecording: vi.fn(async () => Ok({ status: 'cancelled' as const }))
	});
	const setup = (
		overrides: Partial<RecorderSettings> = {},
		desktop = true,
		declareFolder = vi.fn(async (_path: string): Promise<unknown> => null)
	) => {
		const settings = { ...defaults, ...overrides };
		const clients = { native: fakeClient(), ffmpeg: fakeClient(), navigator: fakeClient() };
		const shown: [string, string][] = [];
		let n = 0;
		const layer = createRecorderLayer({
			clients: clients as never,
			desktop,
			setting: (key) => settings[key],
			appDataDir: async () => '/data/app',
			declareFolder,
			showStatus: (toastId, status) => void shown.push([toastId, status.title]),
			queryClient: new QueryClient(),
			newId: () => `id${++n}`
		});
		return { layer, clients, shown, declareFolder };
	};

	it('a chosen folder outside the data folder is declared to the file scheme before recording; a refusal does not stop it', async () => {
		const inside = setup();
		await inside.layer.startRecording({ toastId: 't' });
		expect(inside.declareFolder).not.toHaveBeenCalled();

		const refused = vi.fn(async (_path: string): Promise<unknown> => {
			throw new Error('refused');
		});
		const outside = setup({ 'recording.native.outputFolder': '/mine' }, true, refused);
		const started = await outside.layer.startRecording({ toastId: 't' });
		expect(refused).toHaveBeenCalledWith('/mine');
		expect(started.error).toBeNull();
		expect(outside.clients.native.startRecording.mock.calls[0][0]).toMatchObject({ outputFolder: '/mine' });
	});

	it("start: a new id before the client runs, the method's parameters, the default folder", async () => {
		const { layer, clients } = setup();
		clients.native.startRecording.mockImplementation(async (_p, send) => {
			expect(layer.currentRecordingId).toBe('id1');
			send({ title: '🎤 Setting Up', description: '' });
			return Ok({ outcome: 'success', deviceId: 'a' });
		});
		await layer.startRecording({ toastId: 't1' });
		expect(clients.native.startRecording.mock.calls[0][0]).toEqual({
			recordingId: 'id1',
			selectedDeviceId: null,
			outputFolder: '/data/app/recordings',
			sampleRate: '48000'
		});
	});

	it('without the desktop framework the web view records and there is no folder', async () => {
		const { layer, clients } = setup({ 'recording.method': 'ffmpeg' }, false);
		await layer.startRecording({ toastId: 't' });
		expect(clients.navigator.startRecording.mock.calls[0][0]).toEqual({
			recordingId: 'id1',
			selectedDeviceId: null,
			bitrateKbps: '128'
		});
		expect(clients.ffmpeg.startRecording).not.toHaveBeenCalled();
	});

	it('stop hands over the blob with its id; a stop with no id, or a failed stop, clears it', async () => {
		const { layer, clients } = setup({ 'recording.method': 'ffmpeg', 'recording.native.outputFolder': '/mine' });
		await layer.startRecording({ toastId: 't' });
		expect(clients.ffmpeg.startRecording.mock.calls[0][0]).toMatchObject({
			outputFolder: '/mine',
			inputOptions: '-f pulse'
		});
		const stopped = await layer.stopRecording({ toastId: 't' });
		expect(stopped.data?.recordingId).toBe('id1');
		const missing = await layer.stopRecording({ toastId: 't' });
		expect(missing.error).toMatchObject({ title: '❌ Missing recording ID' });

		await layer.startRecording({ toastId: 't' });
		clients.ffmpeg.stopRecording.mockResolvedValueOnce({
			data: null,
			error: { name: 'NotRecording', message: 'No active recording to stop' }
		} as never);
		const failed = await layer.stopRecording({ toastId: 't' });
		expect(failed.error).toMatchObject({
			title: '❌ Failed to stop recording',
			description: 'No active recording to stop'
		});
		expect(layer.currentRecordingId).toBeNull();
	});

	it('cancel clears the id whatever the client answers', async () => {
		const { layer } = setup();
		await layer.startRecording({ toastId: 't' });
		expect((await layer.cancelRecording({ toastId: 't' })).data).toEqual({ status: 'cancelled' });
		expect(layer.currentRecordingId).toBeNull();
	});
});
