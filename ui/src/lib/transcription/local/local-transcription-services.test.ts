import { describe, expect, it } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import type { FileInfo } from '$lib/bridge';
import { blobOfBytes } from '$lib/bridge/blob-bytes';
import { createLocalTranscriptionServices } from './local-transcription-services';

const audio = new Blob([new Uint8Array([1, 2, 3, 250])], { type: 'audio/wav' });
const stat = (over: Partial<FileInfo>) => ({ isFile: true, isDirectory: false, size: 0, ...over }) as FileInfo;

/** A disk of the given paths (missing ones fail to stat) and engines that answer `text`. */
function disk(entries: Record<string, Partial<FileInfo>>) {
	const bridge = new FakeBridge()
		.answer('plugin:fs|exists', ({ path }) => path in entries)
		.answer('plugin:fs|stat', ({ path }) => {
			if (!(path in entries)) throw `${path}: No such file or directory`;
			return stat(entries[path]);
		})
		.answer('transcribe_audio_whisper', 'whisper text')
		.answer('transcribe_audio_parakeet', 'parakeet text')
		.answer('transcribe_audio_moonshine', 'moonshine text');
	return { bridge, services: createLocalTranscriptionServices(bridge, 'Whisper C++') };
}

const ENGINE_COMMANDS = [
	'transcribe_audio_whisper',
	'transcribe_audio_parakeet',
	'transcribe_audio_moonshine'
] as const;
const engineCalls = (bridge: FakeBridge) => ENGINE_COMMANDS.flatMap((c) => bridge.callsOf(c));

describe('model path checks run before any audio is sent', () => {
	const entries = {
		'/m/ggml-tiny.en.bin': { size: 60_000_000 },
		'/m/ggml-base.en.bin': { size: 147_951_465 * 0.9 },
		'/m/custom-small.bin': { size: 1_000 },
		'/m/folder': { isDirectory: true, isFile: false },
		'/m/moonshine-small-en': { isDirectory: true, isFile: false },
		'/m/moonshine-tiny-en': { isDirectory: true, isFile: false },
		'/m/moonshine-tiny-en.txt': { isDirectory: false }
	};
	it.each([
		['whispercpp', '', '📁 Model File Required', 'Please select a Whisper model file in settings.', 'Configure model'],
		[
			'whispercpp',
			'/m/gone.bin',
			'❌ Model File Not Found',
			'The model file "/m/gone.bin" does not exist.',
			'Select model'
		],
		[
			'whispercpp',
			'/m/ggml-tiny.en.bin',
			'⚠️ Model File Appears Corrupted',
			'The model file is 60MB but should be ~78MB. This usually happens when a download was interrupted. Please delete and re-download the model.',
			'Re-download model'
		],
		[
			'parakeet',
			'',
			'📁 Model Directory Required',
			'Please select a Parakeet model directory in settings.',
			'Configure model'
		],
		[
			'parakeet',
			'/m/none',
			'❌ Model Directory Not Found',
			'The model directory "/m/none" does not exist.',
			'Select model'
		],
		[
			'parakeet',
			'/m/custom-small.bin',
			'❌ Invalid Model Path',
			'Parakeet models must be directories containing model files.',
			'Select model directory'
		],
		[
			'moonshine',
			'',
			'Model Directory Required',
			'Please select a Moonshine model directory in settings.',
			'Configure model'
		],
		[
			'moonshine',
			'/m/none',
			'Model Directory Not Found',
			'The model directory "/m/none" does not exist.',
			'Select model'
		],
		[
			'moonshine',
			'/m/moonshine-tiny-en.txt',
			'Invalid Model Path',
			'Moonshine models must be directories containing model files.',
			'Select model directory'
		],
		[
			'moonshine',
			'/m/moonshine-small-en',
			'Invalid Model Directory Name',
			'Model path must end with moonshine-{variant}-{lang} (e.g., "moonshine-tiny-en", "moonshine-base-en")',
			'Select valid model'
		]
	] as const)('%s with %j: %s', async (engine, modelPath, title, description, link) => {
		const { bridge, services } = disk(entries);
		const { data, error } = await services[engine].transcribe(audio, { modelPath });
		expect(data).toBeNull();
		expect(error).toMatchObject({
			title,
			description,
			action: { type: 'link', label: link, href: '/settings/transcription' }
		});
		expect(engineCalls(bridge)).toEqual([]);
	});

	it.each([
		// Exactly nine tenths of the catalogue size is still complete.
		['whispercpp', '/m/ggml-base.en.bin', 'whisper text'],
		// A file named like no catalogue model has no size to be held to.
		['whispercpp', '/m/custom-small.bin', 'whisper text'],
		['parakeet', '/m/folder', 'parakeet text'],
		['moonshine', '/m/moonshine-tiny-en', 'moonshine text']
	] as const)('%s accepts %j', async (engine, modelPath, text) => {
		const { bridge, services } = disk(entries);
		expect(await services[engine].transcribe(audio, { modelPath })).toEqual({ data: text, error: null });
		const [call] = engineCalls(bridge);
		expect(call.args?.modelPath).toBe(modelPath);
		// The bytes go as bytes, never as a list of numbers.
		expect(call.args?.audioData).toBeInstanceOf(Uint8Array);
		expect([...(call.args?.audioData as Uint8Array)]).toEqual([1, 2, 3, 250]);
	});

	it('checks a Parakeet folder with one stat, a failed stat reading as a missing folder', async () => {
		const { bridge, services } = disk({ '/m/p': { isDirectory: true, isFile: false } });
		expect(await services.parakeet.transcribe(audio, { modelPath: '/m/p' })).toEqual({
			data: 'parakeet text',
			error: null
		});
		expect(bridge.callsOf('plugin:fs|stat').map((c) => c.args?.path)).toEqual(['/m/p']);
		expect(bridge.callsOf('plugin:fs|exists')).toEqual([]);
		const denied = new FakeBridge().fail('plugin:fs|stat', 'permission denied');
		const { error } = await createLocalTranscriptionServices(denied, 'Whisper C++').parakeet.transcribe(audio, {
			modelPath: '/m/p'
		});
		expect(error?.title).toBe('❌ Model Directory Not Found');
		expect(denied.callsOf('transcribe_audio_parakeet')).toEqual([]);
	});

	it('treats a failing existence check as a missing model file', async () => {
		const bridge = new FakeBridge().fail('plugin:fs|exists', 'permission denied');
		const { error } = await createLocalTranscriptionServices(bridge, 'Whisper C++').whispercpp.transcribe(audio, {
			modelPath: '/x.bin'
		});
		expect(error?.title).toBe('❌ Model File Not Found');
	});

	it.each([
		['auto', '', null, null],
		['de', 'Names: VoxQuill', 'de', 'Names: VoxQuill']
	])('gives Whisper language %j and prompt %j as %j / %j', async (outputLanguage, prompt, language, initialPrompt) => {
		const { bridge, services } = disk({ '/m/w.bin': {} });
		await services.whispercpp.transcribe(audio, { modelPath: '/m/w.bin', outputLanguage, prompt });
		expect(bridge.callsOf('transcribe_audio_whisper')[0].args).toMatchObject({ language, initialPrompt });
	});
});

describe('the audio on its way to an engine', () => {
	const paths = { whispercpp: '/m/w.bin', parakeet: '/m/p', moonshine: '/m/moonshine-base-en' } as const;
	const engines = Object.keys(paths) as (keyof typeof paths)[];
	const entries = { '/m/w.bin': {}, '/m/p': { isDirectory: true }, '/m/moonshine-base-en': { isDirectory: true } };

	it.each(engines)(
		'%s: a recording read from its file goes out as those bytes, never read back from the blob',
		async (engine) => {
			const { bridge, services } = disk(entries);
			const bytes = new Uint8Array([9, 8, 7]);
			const blob = blobOfBytes(bytes, 'audio/wav');
			// The blob store's read is the slow trip this avoids: here it would never answer.
			blob.arrayBuffer = () => new Promise(() => {});
			expect(await services[engine].transcribe(blob, { modelPath: paths[engine] })).toMatchObject({ error: null });
			expect(engineCalls(bridge)[0].args?.audioData).toBe(bytes);
		}
	);

	it.each(engines)('%s: other audio is read while the model is checked, not after', async (engine) => {
		const { bridge, services } = disk(entries);
		const blob = new Blob([new Uint8Array([1, 2])], { type: 'audio/wav' });
		let answeredBeforeRead: number | null = null;
		const read = blob.arrayBuffer.bind(blob);
		blob.arrayBuffer = () => {
			answeredBeforeRead = bridge.calls.filter((c) => c.command.startsWith('plugin:fs|')).length;
			return read();
		};
		expect(await services[engine].transcribe(blob, { modelPath: paths[engine] })).toMatchObject({ error: null });
		expect(answeredBeforeRead).toBe(0);
		expect([...(engineCalls(bridge)[0].args?.audioData as Uint8Array)]).toEqual([1, 2]);
	});

	it('a model that is missing is reported as such even when the audio cannot be read', async () => {
		const { services } = disk({});
		const blob = new Blob([]);
		blob.arrayBuffer = () => Promise.reject(new Error('blob gone'));
		const { error } = await services.moonshine.transcribe(blob, { modelPath: '/m/moonshine-base-en' });
		expect(error?.title).toBe('Model Directory Not Found');
	});
});

describe('engine failures become user-facing errors', () => {
	const failWith = async (engine: 'whispercpp' | 'parakeet' | 'moonshine', rejection: unknown) => {
		const path = engine === 'whispercpp' ? '/m/w.bin' : engine === 'parakeet' ? '/m/p' : '/m/moonshine-base-en';
		const { bridge, services } = disk({ [path]: { isDirectory: engine !== 'whispercpp' } });
		bridge.fail(ENGINE_COMMANDS[['whispercpp', 'parakeet', 'moonshine'].indexOf(engine)], rejection);
		return (await services[engine].transcribe(audio, { modelPath: path })).error;
	};
	const named = (name: string, message = 'engine says no') => ({ name, message });
	const details = (error: unknown) => ({ type: 'more-details', error });
	const link = (label: string, href = '/settings/transcription') => ({ type: 'link', label, href });

	it.each([
		[
			'whispercpp',
			named('ModelLoadError', 'whisper: failed to load model'),
			'⚠️ Model File Incomplete',
			'Model file appears incomplete. Re-download the model.',
			link('Re-download model')
		],
		[
			'whispercpp',
			named('ModelLoadError', 'not all tensors loaded from model file'),
			'⚠️ Model File Incomplete',
			'Model file appears incomplete. Re-download the model.',
			link('Re-download model')
		],
		[
			'whispercpp',
			named('ModelLoadError', 'bad magic'),
			'🤖 Model Loading Error',
			'bad magic',
			link('Re-download model')
		],
		['whispercpp', named('GpuError'), '🎮 GPU Error', 'engine says no', link('Configure settings')],
		[
			'whispercpp',
			named('FfmpegNotFoundError'),
			'🛠️ FFmpeg Required for This Recording Format',
			'This recording is in a compressed format (webm/ogg/mp4) that requires FFmpeg. Install FFmpeg or switch to native recording (which produces WAV files that work without FFmpeg).',
			link('Install FFmpeg', '/install-ffmpeg')
		],
		['whispercpp', named('AudioReadError'), '🔊 Audio Read Error', 'engine says no', details('engine says no')],
		['whispercpp', named('TranscriptionError'), '❌ Transcription Error', 'engine says no', details('engine says no')],
		['whispercpp', 'worker crashed', '❌ Unexpected Whisper C++ Error', 'worker crashed', details('worker crashed')],
		[
			'whispercpp',
			{ name: 'TranscriptionError', message: 42 },
			'❌ Unexpected Whisper C++ Error',
			'{"name":"TranscriptionError","message":42}',
			details({ name: 'TranscriptionError', message: 42 })
		],
		['parakeet', named('ModelLoadError'), '🤖 Model Loading Error', 'engine says no', details('engine says no')],
		[
			'parakeet',
			named('FfmpegNotFoundError'),
			'🛠️ FFmpeg Not Installed',
			'Parakeet requires FFmpeg to convert audio formats. Please install FFmpeg or switch to native recording at 16kHz.',
			link('Install FFmpeg', '/install-ffmpeg')
		],
		// GPU failures are not among the ONNX engines' names.
		['parakeet', named('GpuError'), '❌ Unexpected Parakeet Error', 'engine says no', details(named('GpuError'))],
		['moonshine', named('AudioReadError'), 'Audio Read Error', 'engine says no', details('engine says no')],
		['moonshine', named('TranscriptionError'), 'Transcription Error', 'engine says no', details('engine says no')],
		[
			'moonshine',
			named('FfmpegNotFoundError'),
			'FFmpeg Not Installed',
			'Moonshine requires FFmpeg to convert audio formats. Please install FFmpeg or switch to native recording at 16kHz.',
			link('Install FFmpeg', '/install-ffmpeg')
		],
		['moonshine', named('GpuError'), 'Unexpected Moonshine Error', 'engine says no', details(named('GpuError'))]
	] as const)('%s rejecting with %j: %s', async (engine, rejection, title, description, action) => {
		expect(await failWith(engine, rejection)).toEqual({
			name: 'CorvaneError',
			severity: 'error',
			title,
			description,
			action
		});
	});
});
