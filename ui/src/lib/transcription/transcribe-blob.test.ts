import { describe, expect, it } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import { Err, Ok, type Result } from '$lib/result/result';
import type { AnalyticsEvent } from '$lib/services/analytics/analytics-service';
import { workspaceSettingDefinitions } from '$lib/settings/workspace-settings';
import { createLocalTranscriptionServices } from './local/local-transcription-services';
import { createTranscribeBlob, type AllTranscriptionServices, type TranscribeBlobDeps } from './transcribe-blob';

type Call = { service: string; blob: Blob; options: Record<string, unknown> };

/** Cloud wrappers that record what they were given and answer `answer`. */
function cloudFakes(calls: Call[], answer: () => Result<string, unknown>) {
	const fake = (service: string) => ({
		transcribe: async (blob: Blob, options: Record<string, unknown>) => {
			calls.push({ service, blob, options });
			return answer();
		}
	});
	return {
		openai: fake('openai'),
		groq: fake('groq'),
		mistral: fake('mistral'),
		deepgram: fake('deepgram'),
		elevenlabs: fake('elevenlabs'),
		speaches: fake('speaches')
	};
}

const DEVICE: Record<string, string> = {
	'apiKeys.openai': 'sk-o',
	'apiKeys.groq': 'gsk_g',
	'apiKeys.elevenlabs': 'el',
	'apiKeys.deepgram': 'dg',
	'apiKeys.mistral': 'mi',
	'apiEndpoints.openai': 'http://127.0.0.1:9/v1',
	'apiEndpoints.groq': '',
	'transcription.speaches.modelId': 'small-model',
	'transcription.speaches.baseUrl': 'http://127.0.0.1:8000',
	'transcription.whispercpp.modelPath': '/m/w.bin',
	'transcription.parakeet.modelPath': '/m/parakeet',
	'transcription.moonshine.modelPath': '/m/moonshine-tiny-en'
};

function setup(opts: {
	settings?: Record<string, unknown>;
	cloudAnswer?: () => Result<string, unknown>;
	engineText?: string;
	compress?: TranscribeBlobDeps['compress'];
}) {
	const calls: Call[] = [];
	const events: AnalyticsEvent[] = [];
	const toasts: [string, { title: string; description: string }][] = [];
	const bridge = new FakeBridge()
		.answer('plugin:fs|exists', true)
		.answer('plugin:fs|stat', ({ path }) => ({ isDirectory: !path.endsWith('.bin'), size: 1 }) as never)
		.answer('transcribe_audio_whisper', opts.engineText ?? 'whisper says hi')
		.answer('transcribe_audio_parakeet', opts.engineText ?? 'parakeet says hi')
		.answer('transcribe_audio_moonshine', opts.engineText ?? 'moonshine says hi');
	const values: Record<string, unknown> = {
		...Object.fromEntries(Object.entries(workspaceSettingDefinitions).map(([k, d]) => [k, d.defaultValue])),
		...opts.settings
	};
	let clock = 1000;
	const transcribeBlob = createTranscribeBlob({
		setting: (key) => values[key] as never,
		deviceSetting: (key) => DEVICE[key] as never,
		services: {
			...cloudFakes(calls, opts.cloudAnswer ?? (() => Ok('  cloud says hi  '))),
			...createLocalTranscriptionServices(bridge, 'Whisper C++')
		} as unknown as AllTranscriptionServices,
		compress: opts.compress ?? (async () => Err({ message: 'not expected' })),
		notify: {
			info: (message) => toasts.push(['info', message]),
			warning: (message) => toasts.push(['warning', message])
		},
		logEvent: (event) => events.push(event),
		now: () => (clock += 250)
	});
	return { transcribeBlob, calls, events, toasts, bridge };
}

const audio = (size = 1_000_000) => new Blob([new Uint8Array(size)], { type: 'audio/wav' });
const base = { outputLanguage: 'auto', prompt: '', temperature: '0' };

describe('transcribeBlob dispatches to the selected service', () => {
	it.each([
		['OpenAI', 'openai', { ...base, apiKey: 'sk-o', modelName: 'whisper-1', baseURL: 'http://127.0.0.1:9/v1' }],
		['Groq', 'groq', { ...base, apiKey: 'gsk_g', modelName: 'whisper-large-v3-turbo', baseURL: '' }],
		['ElevenLabs', 'elevenlabs', { ...base, apiKey: 'el', modelName: 'scribe_v2' }],
		['Deepgram', 'deepgram', { ...base, apiKey: 'dg', modelName: 'nova-3' }],
		['Mistral', 'mistral', { ...base, apiKey: 'mi', modelName: 'voxtral-mini-latest' }],
		['speaches', 'speaches', { ...base, modelId: 'small-model', baseUrl: 'http://127.0.0.1:8000' }]
	])('%s goes to its cloud wrapper with its settings', async (service, wrapper, options) => {
		const { transcribeBlob, calls, bridge } = setup({ settings: { 'transcription.service': service } });
		expect(await transcribeBlob(audio())).toEqual({ data: 'cloud says hi', error: null });
		expect(calls.map((c) => [c.service, c.options])).toEqual([[wrapper, options]]);
		expect(bridge.calls).toEqual([]);
	});

	it.each([
		['whispercpp', 'transcribe_audio_whisper', '/m/w.bin'],
		['parakeet', 'transcribe_audio_parakeet', '/m/parakeet'],
		['moonshine', 'transcribe_audio_moonshine', '/m/moonshine-tiny-en']
	] as const)('%s runs %s on its model path', async (service, command, modelPath) => {
		const { transcribeBlob, calls, bridge } = setup({ settings: { 'transcription.service': service } });
		const { data } = await transcribeBlob(audio(4));
		expect(data).toMatch(/says hi$/);
		expect(bridge.callsOf(command).map((c) => c.args?.modelPath)).toEqual([modelPath]);
		expect(calls).toEqual([]);
	});

	it('passes the language, prompt and temperature settings, with an unlisted language as "auto"', async () => {
		for (const [language, expected] of [
			['fr', 'fr'],
			['klingon', 'auto']
		]) {
			const { transcribeBlob, calls } = setup({
				settings: {
					'transcription.service': 'Groq',
					'transcription.language': language,
					'transcription.prompt': 'VoxQuill',
					'transcription.temperature': 0.5
				}
			});
			await transcribeBlob(audio());
			expect(calls[0].options).toMatchObject({ outputLanguage: expected, prompt: 'VoxQuill', temperature: '0.5' });
		}
	});

	it('refuses a service value that matches none, counting it as a failure', async () => {
		const { transcribeBlob, calls, events, bridge } = setup({ settings: { 'transcription.service': 'toString' } });
		const { error } = await transcribeBlob(audio());
		expect(error).toMatchObject({
			title: '⚠️ No transcription service selected',
			description: 'Please select a transcription service in settings.'
		});
		expect(calls.length + bridge.calls.length).toBe(0);
		expect(events.map((e) => e.type)).toEqual(['transcription_requested', 'transcription_failed']);
	});

	it('maps a cloud wrapper failure through that service mapper', async () => {
		const { transcribeBlob, events } = setup({
			settings: { 'transcription.service': 'Groq' },
			cloudAnswer: () => Err({ name: 'PayloadTooLarge', message: 'too big' })
		});
		const { error } = await transcribeBlob(audio());
		// Groq has no name for 413, so it reads as unexpected.
		expect(error).toMatchObject({ title: '❌ Unexpected Error', description: 'too big' });
		expect(events.at(-1)).toEqual({
			type: 'transcription_failed',
			provider: 'Groq',
			error_title: '❌ Unexpected Error',
			error_description: 'too big'
		});
	});

	it('cleans invented sign-offs from the text and reports the duration', async () => {
		const { transcribeBlob, events } = setup({ engineText: ' Ship it today. Thanks for watching! ' });
		expect((await transcribeBlob(audio(4))).data).toBe('Ship it today.');
		expect(events).toEqual([
			{ type: 'transcription_requested', provider: 'whispercpp' },
			{ type: 'transcription_completed', provider: 'whispercpp', duration: 250 }
		]);
	});
});

describe('transcribeBlob with compression on', () => {
	const on = { 'transcription.compressionEnabled': true, 'transcription.service': 'Deepgram' };

	it('sends the compressed audio and reports the reduction', async () => {
		const compressed = new Blob([new Uint8Array(250_000)], { type: 'audio/ogg' });
		const seen: string[] = [];
		const { transcribeBlob, calls, toasts, events } = setup({
			settings: on,
			compress: async (_blob, options) => (seen.push(options), Ok(compressed))
		});
		await transcribeBlob(audio());
		expect(seen).toEqual([workspaceSettingDefinitions['transcription.compressionOptions'].defaultValue]);
		expect(calls[0].blob).toBe(compressed);
		expect(toasts).toEqual([['info', { title: 'Audio compressed', description: 'Reduced file size by 75%' }]]);
		expect(events[1]).toEqual({
			type: 'compression_completed',
			provider: 'Deepgram',
			original_size: 1_000_000,
			compressed_size: 250_000,
			compression_ratio: 75
		});
	});

	it('falls back to the original audio with a warning when compression fails', async () => {
		const original = audio();
		const { transcribeBlob, calls, toasts, events } = setup({
			settings: on,
			compress: async () => Err({ message: 'Failed to compress audio: no ffmpeg' })
		});
		expect((await transcribeBlob(original)).data).toBe('cloud says hi');
		expect(calls[0].blob).toBe(original);
		expect(toasts).toEqual([
			[
				'warning',
				{
					title: 'Audio compression failed',
					description: 'Failed to compress audio: no ffmpeg. Using original audio for transcription.'
				}
			]
		]);
		expect(events.map((e) => e.type)).toEqual([
			'transcription_requested',
			'compression_failed',
			'transcription_completed'
		]);
		expect(events[1]).toMatchObject({ error_message: 'Failed to compress audio: no ffmpeg' });
	});

	it('leaves the audio alone when compression is off', async () => {
		let asked = false;
		const { transcribeBlob, toasts } = setup({
			settings: { 'transcription.service': 'Deepgram' },
			compress: async () => ((asked = true), Err({ message: 'x' }))
		});
		await transcribeBlob(audio());
		expect(asked).toBe(false);
		expect(toasts).toEqual([]);
	});
});
