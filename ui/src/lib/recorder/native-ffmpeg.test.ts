import { describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import { MemoryStorage } from '$test/memory-storage';
import { chooseDevice } from './device-choice';
import { buildRecordCommand, extensionForOutputOptions, parseDeviceListing } from './ffmpeg-command';
import { createFfmpegRecorder, FFMPEG_SESSION_KEY } from './ffmpeg-recorder';
import { MemoryFiles } from '$test/memory-files';
import { extensionOf, joinPath } from '$lib/bridge/desktop-files';
import { createNativeRecorder } from './native-recorder';
import type { StatusMessage } from './types';

const statuses = () => {
	const seen: StatusMessage[] = [];
	return { seen, send: (s: StatusMessage) => void seen.push(s), titles: () => seen.map((s) => s.title) };
};
const devices = (...names: string[]) => names.map((n) => ({ id: n, label: n }));
/** What stop_recording answers: the samples stay in the file, so only its path matters. */
const stopped = (filePath: string | null) => ({
	audioData: [],
	sampleRate: 16000,
	channels: 1,
	durationSeconds: 1,
	filePath
});

describe('device choice of the native and ffmpeg clients', () => {
	it.each([
		{
			listed: [],
			selected: 'mic',
			error: "We couldn't find the selected microphone. Make sure it's connected and try again!"
		},
		{
			listed: [],
			selected: null,
			error: "We couldn't find any microphones. Make sure they're connected and try again!"
		},
		{ listed: ['a', 'mic'], selected: 'mic', outcome: { outcome: 'success', deviceId: 'mic' }, status: undefined },
		{
			listed: ['a', 'b'],
			selected: 'gone',
			outcome: { outcome: 'fallback', reason: 'preferred-device-unavailable', deviceId: 'a' },
			status: '⚠️ Finding a New Microphone'
		},
		{
			listed: ['a', 'b'],
			selected: '',
			outcome: { outcome: 'fallback', reason: 'no-device-selected', deviceId: 'a' },
			status: '🔍 No Device Selected'
		}
	])('$listed with $selected selected', ({ listed, selected, error, outcome, status }) => {
		const s = statuses();
		const r = chooseDevice(devices(...listed), selected, s.send);
		if (error) {
			expect(r.error).toMatchObject({ name: 'NoDevice', message: error });
		} else {
			expect(r.data).toEqual(outcome);
			expect(s.titles()).toEqual(status ? [status] : []);
		}
	});
});

describe('native recorder', () => {
	const setup = () => {
		const bridge = new FakeBridge();
		const files = new MemoryFiles();
		const log = vi.fn();
		bridge
			.answer('enumerate_recording_devices', ['Pipe', 'Sine'])
			.answer('init_recording_session', null)
			.answer('start_recording', null)
			.answer('close_recording_session', null);
		return { bridge, files, log, native: createNativeRecorder({ bridge, files, log }) };
	};

	it('sends the sample rate as an integer and the chosen device', async () => {
		const { bridge, native } = setup();
		const r = await native.startRecording(
			{ recordingId: 'rec1', selectedDeviceId: 'Sine', outputFolder: '/data/recordings', sampleRate: '44100' },
			() => {}
		);
		expect(r.data).toEqual({ outcome: 'success', deviceId: 'Sine' });
		expect(bridge.callsOf('init_recording_session')[0].args).toEqual({
			deviceIdentifier: 'Sine',
			recordingId: 'rec1',
			outputFolder: '/data/recordings',
			sampleRate: 44100
		});
	});

	it('without any microphone fails before a session is opened', async () => {
		const { bridge, native } = setup();
		bridge.answer('enumerate_recording_devices', []);
		const r = await native.startRecording(
			{ recordingId: 'r', selectedDeviceId: null, outputFolder: '/f', sampleRate: '16000' },
			() => {}
		);
		expect(r.error?.message).toBe("We couldn't find any microphones. Make sure they're connected and try again!");
		expect(bridge.callsOf('init_recording_session')).toHaveLength(0);
	});

	it('wraps command failures as InvokeFailed causes of the client error', async () => {
		const { bridge, native } = setup();
		bridge.fail('start_recording', 'device busy');
		const r = await native.startRecording(
			{ recordingId: 'r', selectedDeviceId: 'Pipe', outputFolder: '/f', sampleRate: '16000' },
			() => {}
		);
		expect(r.error).toMatchObject({
			name: 'StartFailed',
			message: "Unable to start recording: VoxQuill invoke 'start_recording' failed: device busy",
			cause: { name: 'InvokeFailed', command: 'start_recording' }
		});
	});

	it('stop reads the session file as a WAV blob; a failing close is only logged', async () => {
		const { bridge, files, log, native } = setup();
		files.put('/f/r.wav', new Uint8Array([1, 2, 3]));
		bridge.answer('stop_recording', stopped('/f/r.wav'));
		bridge.fail('close_recording_session', 'gone');
		const s = statuses();
		const r = await native.stopRecording(s.send);
		expect(r.data?.type).toBe('audio/wav');
		expect(new Uint8Array(await r.data!.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]));
		expect(s.titles()).toEqual(['📁 Reading Recording', '🔄 Closing Session']);
		await vi.waitFor(() =>
			expect(log).toHaveBeenCalledWith(
				'Failed to close recording session:',
				expect.objectContaining({ name: 'InvokeFailed' })
			)
		);
	});

	it('stop leaves the close to side work; a next start or cancel closes at once, never waiting for the gate', async () => {
		const files = new MemoryFiles();
		files.put('/f/r.wav', new Uint8Array([1]));
		// Side work held as a transcription holds it: nothing queued runs until the gate opens.
		let openGate!: () => void;
		const gate = new Promise<void>((r) => (openGate = r));
		const later = (work: () => Promise<void>) => gate.then(work);
		const bridge = new FakeBridge()
			.answer('stop_recording', stopped('/f/r.wav'))
			.answer('close_recording_session', null)
			.answer('enumerate_recording_devices', ['Pipe'])
			.answer('init_recording_session', null)
			.answer('start_recording', null)
			.answer('get_current_recording_id', 'next');
		const native = createNativeRecorder({ bridge, files, log: vi.fn(), later });
		const sessionCalls = () => bridge.calls.map((c) => c.command).filter((c) => /session/.test(c));

		expect((await native.stopRecording(() => {})).error).toBeNull();
		expect(bridge.callsOf('close_recording_session')).toHaveLength(0);
		const start = await native.startRecording(
			{ recordingId: 'next', selectedDeviceId: 'Pipe', outputFolder: '/f', sampleRate: '' },
			() => {}
		);
		expect(start.error).toBeNull();
		expect(sessionCalls()).toEqual(['close_recording_session', 'init_recording_session']);

		// The same for a cancel after a stop, while the gate is still shut.
		expect((await native.stopRecording(() => {})).error).toBeNull();
		expect((await native.cancelRecording(() => {})).data).toEqual({ status: 'cancelled' });
		expect(sessionCalls().slice(2)).toEqual(['close_recording_session', 'close_recording_session']);

		// Once the gate opens the queued closes find their work done: the new session is not ended.
		openGate();
		await new Promise((r) => setTimeout(r, 5));
		expect(bridge.callsOf('close_recording_session')).toHaveLength(3);
	});

	it('stop without a file path or with an unreadable file fails with the tagged errors', async () => {
		const { bridge, native } = setup();
		bridge.answer('stop_recording', stopped(null));
		expect((await native.stopRecording(() => {})).error?.name).toBe('NoFilePath');
		bridge.answer('stop_recording', stopped('/f/missing.wav'));
		const r = await native.stopRecording(() => {});
		expect(r.error).toMatchObject({ name: 'ReadFileFailed' });
		expect(r.error?.message).toContain('Failed to read file as Blob: /f/missing.wav: No such file');
	});

	it('cancel: nothing recording, or stop, delete the file (going on when that fails) and close', async () => {
		const { bridge, files, native } = setup();
		bridge.answer('get_current_recording_id', null);
		expect((await native.cancelRecording(() => {})).data).toEqual({ status: 'no-recording' });

		bridge.answer('get_current_recording_id', 'r').answer('stop_recording', stopped('/f/r.wav'));
		files.put('/f/r.wav', 'x');
		expect((await native.cancelRecording(() => {})).data).toEqual({ status: 'cancelled' });
		expect(files.files.has('/f/r.wav')).toBe(false);

		const s = statuses();
		expect((await native.cancelRecording(s.send)).data).toEqual({ status: 'cancelled' });
		expect(s.titles()).toEqual(['🛑 Cancelling', '❌ Error Deleting Recording File', '🔄 Closing Session']);
		expect(bridge.callsOf('close_recording_session')).toHaveLength(2);
	});
});

describe('ffmpeg command line', () => {
	it('reads PulseAudio sources (the marked default first, monitors left out) and AVFoundation devices (each once)', () => {
		const pulse =
			'Auto-detected sources for pulse:\n  pipesrc [VoxQuillPipe] (none)\n  null.monitor [Monitor of VoxQuillNull] (none)\n* sine [VoxQuillSine] (none)\n  usb [USB Mic] (none)\n';
		expect(parseDeviceListing('linux', pulse)).toEqual([
			{ id: 'sine', label: 'VoxQuillSine' },
			{ id: 'pipesrc', label: 'VoxQuillPipe' },
			{ id: 'usb', label: 'USB Mic' }
		]);
		const avf = [
			'[AVFoundation indev @ 0x1] AVFoundation video devices:',
			'[AVFoundation indev @ 0x1] [0] FaceTime HD Camera',
			'[AVFoundation indev @ 0x1] AVFoundation audio devices:',
			'[AVFoundation indev @ 0x1] [0] MacBook Microphone ',
			'[AVFoundation indev @ 0x1] [1] MacBook Microphone'
		].join('\n');
		expect(parseDeviceListing('macos', avf).map((d) => d.id)).toEqual(['FaceTime HD Camera', 'MacBook Microphone']);
	});

	it.each([
		['linux', '', '-f pulse', '-acodec pcm_s16le', 'ffmpeg -f pulse -i "pipesrc" -acodec pcm_s16le "/rec/a b.wav"'],
		[
			'macos',
			' -y ',
			'  ',
			'-acodec libmp3lame',
			'ffmpeg -y -f avfoundation -i ":pipesrc" -acodec libmp3lame "/rec/a b.wav"'
		],
		['linux', '', '', '', 'ffmpeg -f pulse -i "pipesrc" "/rec/a b.wav"']
	] as const)(
		'%s, global %j, input %j, output %j',
		(platform, globalOptions, inputOptions, outputOptions, expected) => {
			expect(
				buildRecordCommand({
					platform,
					globalOptions,
					inputOptions,
					outputOptions,
					device: 'pipesrc',
					outputPath: '/rec/a b.wav'
				})
			).toBe(expected);
		}
	);

	it.each([
		['-c:a libopus', 'opus'],
		['-acodec libmp3lame -b:a 128k', 'mp3'],
		['-c:a libvorbis', 'ogg'],
		['-c:a aac', 'm4a'],
		['-acodec pcm_s16le -ar 16000 -ac 1', 'wav']
	])('output options %j write .%s', (options, extension) => {
		expect(extensionForOutputOptions(options)).toBe(extension);
	});
});

describe('ffmpeg recorder', () => {
	const params = {
		recordingId: 'rec1',
		selectedDeviceId: 'pipesrc',
		globalOptions: '',
		inputOptions: '-f pulse',
		outputOptions: '-acodec libmp3lame',
		outputFolder: '/data/recordings'
	};
	const setup = (sizes: number[] = []) => {
		const bridge = new FakeBridge();
		const files = new MemoryFiles();
		const storage = new MemoryStorage();
		let clock = 0;
		const scheduled: { ms: number; fn: () => void }[] = [];
		const log = vi.fn();
		// Each look at the file sees the next size of `sizes` (the last one stays).
		let look = 0;
		const path = '/data/recordings/rec1.mp3';
		files.size = async () => sizes[Math.min(look++, sizes.length - 1)] ?? 0;
		files.exists = async (p) => p === path && sizes.length > 0;
		bridge
			.answer('execute_command', {
				code: 0,
				signal: null,
				stdout: '  pipesrc [Pipe] (none)\n* sine [Sine] (none)\n',
				stderr: ''
			})
			.answer('spawn_command', 4242)
			.answer('send_sigint', { success: true, message: 'ok' })
			.answer('kill_child_process', null);
		const ffmpeg = createFfmpegRecorder({
			bridge,
			files,
			platform: 'linux',
			storage,
			sleep: async (ms) => void (clock += ms),
			now: () => clock,
			later: (fn, ms) => void scheduled.push({ fn, ms }),
			log
		});
		return { bridge, files, storage, ffmpeg, scheduled, log, path, clock: () => clock };
	};

	it('start spawns the command line and keeps the session across reloads', async () => {
		const { bridge, storage, ffmpeg } = setup();
		const r = await ffmpeg.startRecording(params, () => {});
		expect(r.data).toEqual({ outcome: 'success', deviceId: 'pipesrc' });
		expect(bridge.callsOf('spawn_command')[0].args).toEqual({
			command: 'ffmpeg -f pulse -i "pipesrc" -acodec libmp3lame "/data/recordings/rec1.mp3"'
		});
		expect(JSON.parse(storage.getItem(FFMPEG_SESSION_KEY)!)).toEqual({
			pid: 4242,
			outputPath: '/data/recordings/rec1.mp3'
		});
		expect((await ffmpeg.getRecorderState()).data).toBe('RECORDING');
	});

	it('an empty listing fails with NoDevice and nothing is spawned', async () => {
		const { bridge, ffmpeg } = setup();
		bridge.answer('execute_command', { code: 1, signal: null, stdout: '', stderr: 'Unknown input format' });
		const r = await ffmpeg.startRecording(params, () => {});
		expect(r.error).toMatchObject({ name: 'NoDevice', message: 'No recording devices found' });
		expect(bridge.callsOf('spawn_command')).toHaveLength(0);
	});

	it('stop: SIGINT, the kill 1000 ms later, then reads the file once its size holds still', async () => {
		const { bridge, files, ffmpeg, scheduled, path, clock } = setup([0, 10, 20, 20, 20, 20]);
		await ffmpeg.startRecording(params, () => {});
		files.put(path, new Uint8Array(20));
		const r = await ffmpeg.stopRecording(() => {});
		expect(r.data?.type).toBe('audio/mpeg');
		expect(r.data?.size).toBe(20);
		expect(bridge.callsOf('send_sigint')[0].args).toEqual({ pid: 4242 });
		expect(scheduled.map((s) => s.ms)).toEqual([1000]);
		expect(bridge.callsOf('kill_child_process')).toHaveLength(0);
		scheduled[0].fn();
		expect(bridge.callsOf('kill_child_process')[0].args).toEqual({
			pid: 4242,
			outputPath: '/data/recordings/rec1.mp3'
		});
		// Sizes 0, 10, 20, 20 (stable once), 20 (twice): five looks, 100 ms apart.
		expect(clock()).toBe(400);
		expect((await ffmpeg.getRecorderState()).data).toBe('IDLE');
	});

	it('stop of a file that keeps growing reads what is there after 3000 ms', async () => {
		const { files, ffmpeg, path, clock } = setup(Array.from({ length: 100 }, (_, i) => i + 1));
		await ffmpeg.startRecording(params, () => {});
		files.put(path, new Uint8Array(7));
		const r = await ffmpeg.stopRecording(() => {});
		expect(r.data?.size).toBe(7);
		expect(clock()).toBe(3000);
	});

	it('stop when SIGINT fails kills at once; an empty file fails; nothing recording fails', async () => {
		const { bridge, files, ffmpeg, scheduled, path } = setup([0]);
		expect((await ffmpeg.stopRecording(() => {})).error).toMatchObject({
			name: 'NotRecording',
			message: 'No active recording to stop'
		});
		await ffmpeg.startRecording(params, () => {});
		bridge.answer('send_sigint', { success: false, message: 'Failed to send SIGINT' });
		files.put(path, new Uint8Array(0));
		const r = await ffmpeg.stopRecording(() => {});
		expect(r.error?.name).toBe('EmptyRecording');
		expect(scheduled).toHaveLength(0);
		expect(bridge.callsOf('kill_child_process')).toHaveLength(1);
	});

	it('cancel kills the process and deletes its file; nothing recording is "no-recording"', async () => {
		const { bridge, files, ffmpeg, path, log } = setup([5]);
		expect((await ffmpeg.cancelRecording(() => {})).data).toEqual({ status: 'no-recording' });
		await ffmpeg.startRecording(params, () => {});
		files.put(path, new Uint8Array(5));
		files.exists = async (p) => files.files.has(p);
		expect((await ffmpeg.cancelRecording(() => {})).data).toEqual({ status: 'cancelled' });
		expect(files.files.has(path)).toBe(false);
		expect(bridge.callsOf('kill_child_process')[0].args).toEqual({
			pid: 4242,
			outputPath: '/data/recordings/rec1.mp3'
		});
		expect(log).toHaveBeenCalledWith('Killed FFmpeg process (PID: 4242)');
	});

	it('an orphaned session found at load is killed and forgotten, also when the kill is refused', async () => {
		const { bridge, storage, ffmpeg, log } = setup();
		storage.setItem(FFMPEG_SESSION_KEY, JSON.stringify({ pid: 77, outputPath: '/x.wav' }));
		bridge.fail('kill_child_process', 'not a child of this process');
		await ffmpeg.cleanUpOrphanedSession();
		expect(log).toHaveBeenCalledWith('Found orphaned FFmpeg session, cleaning up...');
		expect(log).toHaveBeenCalledWith(
			'Error terminating FFmpeg process (PID: 77): not a child of this process',
			'not a child of this process'
		);
		expect(bridge.callsOf('kill_child_process')[0].args).toEqual({ pid: 77, outputPath: '/x.wav' });
		expect((await ffmpeg.getRecorderState()).data).toBe('IDLE');
	});

	it.each(['not json', '{"pid":"1","outputPath":"/x"}', '[1]'])('a stored session %j reads as none', async (stored) => {
		const { storage, ffmpeg } = setup();
		storage.setItem(FFMPEG_SESSION_KEY, stored);
		expect((await ffmpeg.getRecorderState()).data).toBe('IDLE');
	});
});

describe('paths', () => {
	it.each([
		[['/data/app', 'recordings'], '/data/app/recordings'],
		[['/data/app/', '/recordings/', 'a.wav'], '/data/app/recordings/a.wav'],
		[['/', 'a.md'], '/a.md'],
		[['', '/x', ''], '/x']
	])('joinPath(%j) is %j', (parts, joined) => {
		expect(joinPath(...parts)).toBe(joined);
	});

	it.each([
		['/r/a.WAV', 'wav'],
		['/r.d/noext', ''],
		['/r/.hidden', ''],
		['/r/a.b.mp3', 'mp3']
	])('extensionOf(%j) is %j', (path, ext) => {
		expect(extensionOf(path)).toBe(ext);
	});
});
