import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createPluginFetch } from '$lib/http/plugin-fetch';
import { FakeProviderServer, refusedOrigin, wire, type FakeAnswer } from '$test/fake-provider-server';
import { loopbackHttpBridge } from '$test/loopback-http-plugin';
import type { Result } from '$lib/result/result';
import { createTranscriptionServices, type CloudOrigins } from './transcription-services';
import { checkSize, MB } from './pre-send-checks';
import { type CloudTranscriptionOptions, type TranscriptionServiceError } from './transcription-service-error';
import {
	deepgramErrorToCorvaneErr,
	elevenlabsErrorToCorvaneErr,
	groqErrorToCorvaneErr,
	mistralErrorToCorvaneErr,
	openaiErrorToCorvaneErr
} from './error-to-corvane';

const server = new FakeProviderServer();
const bridge = loopbackHttpBridge();
const nativeFetch = createPluginFetch(bridge, fetch);

const originsAt = (origin: string): CloudOrigins => ({
	openai: `${origin}/v1`,
	groq: origin,
	mistral: origin,
	deepgram: origin,
	elevenlabs: origin
});
const servicesAt = (origin: string) =>
	createTranscriptionServices({ nativeFetch, pageFetch: fetch, origins: originsAt(origin) });
let services: ReturnType<typeof servicesAt>;

beforeAll(async () => {
	await server.start();
	services = servicesAt(server.origin);
	// The wrappers load their client libraries on first use; load them here, outside the cases' time.
	await Promise.all([
		import('openai'),
		import('groq-sdk'),
		import('@mistralai/mistralai'),
		import('@mistralai/mistralai/lib/http'),
		import('@mistralai/mistralai/models/errors'),
		import('@elevenlabs/elevenlabs-js/api/resources/speechToText/client/Client')
	]);
}, 60_000);
afterAll(() => server.stop());
beforeEach(() => {
	server.reset();
	bridge.calls.length = 0;
});

const audio = (size = 1000, type = 'audio/wav') => new Blob([new Uint8Array(size)], { type });
const options = (over: Partial<CloudTranscriptionOptions> = {}): CloudTranscriptionOptions => ({
	outputLanguage: 'de',
	prompt: 'VoxQuill, Yjs',
	temperature: '0',
	apiKey: 'sk-test-secret-key',
	modelName: 'model-x',
	...over
});
const failure = (r: Result<string, TranscriptionServiceError>) => r.error;

type Service = 'openai' | 'groq' | 'mistral' | 'deepgram' | 'elevenlabs';
type Spec = {
	key: string;
	limitMb: number;
	success: (text: string) => FakeAnswer;
	errorBody: (message: string) => unknown;
	/** Status → tag the wrapper answers. */
	statuses: [number, string][];
	toCorvane: (e: TranscriptionServiceError) => { error: { title: string } };
	/** Whether the request travels through the native HTTP client. */
	native: boolean;
};

const openaiStatuses: [number, string][] = [
	[400, 'BadRequest'],
	[401, 'Unauthorized'],
	[403, 'PermissionDenied'],
	[404, 'NotFound'],
	[413, 'PayloadTooLarge'],
	[415, 'UnsupportedMediaType'],
	[422, 'UnprocessableEntity'],
	[429, 'RateLimit'],
	[503, 'ServiceUnavailable'],
	[418, 'Unexpected']
];
const openaiError = (message: string) => ({ error: { message, type: 'invalid_request_error' } });
// Asks the OpenAI-style clients for a 1 ms pause before a retry; the ElevenLabs client waits at
// least a second whatever the answer says.
const FAST_RETRY = { 'retry-after-ms': '1' };

const specs: Record<Service, Spec> = {
	openai: {
		key: 'sk-test-secret-key',
		limitMb: 25,
		success: (t) => ({ json: wire.transcription(t) }),
		errorBody: openaiError,
		statuses: openaiStatuses,
		toCorvane: openaiErrorToCorvaneErr,
		native: true
	},
	groq: {
		key: 'gsk_test-secret-key',
		limitMb: 25,
		success: (t) => ({ json: wire.transcription(t) }),
		errorBody: openaiError,
		// Groq has no named 413 or 415.
		statuses: openaiStatuses.map(([s, tag]) => [s, s === 413 || s === 415 ? 'Unexpected' : tag]),
		toCorvane: groqErrorToCorvaneErr,
		native: true
	},
	mistral: {
		key: 'mistral-test-secret-key',
		limitMb: 25,
		success: (t) => ({ json: wire.mistral(t) }),
		errorBody: (message) => ({ message }),
		statuses: [
			[400, 'BadRequest'],
			[401, 'Unauthorized'],
			[403, 'Unexpected'],
			[413, 'PayloadTooLarge'],
			[429, 'RateLimit'],
			[502, 'ServiceUnavailable']
		],
		toCorvane: mistralErrorToCorvaneErr,
		native: false
	},
	deepgram: {
		key: 'dg-test-secret-key',
		limitMb: 500,
		success: (t) => ({ json: wire.deepgram(t) }),
		errorBody: (message) => ({ err_code: 'X', err_msg: message }),
		statuses: [
			[400, 'BadRequest'],
			[401, 'Unauthorized'],
			[403, 'Forbidden'],
			[413, 'PayloadTooLarge'],
			[415, 'UnsupportedMediaType'],
			[429, 'RateLimit'],
			[500, 'ServiceUnavailable'],
			[404, 'Unexpected']
		],
		toCorvane: deepgramErrorToCorvaneErr,
		native: true
	},
	elevenlabs: {
		key: 'el-test-secret-key',
		limitMb: 1000,
		success: (t) => ({ json: wire.elevenlabs(t) }),
		errorBody: (message) => ({ detail: { status: 'x', message } }),
		statuses: [
			[401, 'Unexpected'],
			[429, 'Unexpected'],
			[500, 'Unexpected']
		],
		toCorvane: elevenlabsErrorToCorvaneErr,
		native: false
	}
};

describe.each(Object.keys(specs) as Service[])('%s transcription', (name) => {
	const spec = specs[name];
	const run = (blob = audio(), over: Partial<CloudTranscriptionOptions> = {}) =>
		services[name].transcribe(blob, options({ apiKey: spec.key, ...over }));

	it('answers the padded transcript trimmed, on its network route', async () => {
		server.reply(spec.success('  hello world \n'));
		expect(await run()).toEqual({ data: 'hello world', error: null });
		expect(server.requests).toHaveLength(1);
		expect(bridge.callsOf('plugin:http|fetch')).toHaveLength(spec.native ? 1 : 0);
	});

	// The client libraries retry 429 and 5xx answers twice: the error must last through all three.
	const persisting = (answer: FakeAnswer): FakeAnswer[] => Array(3).fill({ ...answer, headers: FAST_RETRY });

	it.each(spec.statuses)('maps status %i to %s', { timeout: 15_000 }, async (status, tag) => {
		server.reply(...persisting({ status, json: spec.errorBody(`provider says ${status}`) }));
		const error = failure(await run());
		expect(error?.name).toBe(tag);
		if (tag === 'ServiceUnavailable') expect(error).toMatchObject({ status });
		expect(spec.toCorvane(error!).error.title).toBeTruthy();
	});

	it('reports a non-JSON error body under its status', { timeout: 15_000 }, async () => {
		server.reply(...persisting({ status: 502, text: '<html>bad gateway</html>' }));
		const expected = name === 'elevenlabs' ? 'Unexpected' : 'ServiceUnavailable';
		expect(failure(await run())?.name).toBe(expected);
	});

	it('reports a refused connection', { timeout: 15_000 }, async () => {
		const refused = servicesAt(await refusedOrigin());
		const error = failure(await refused[name].transcribe(audio(), options({ apiKey: spec.key })));
		expect(error?.name).toBe(name === 'elevenlabs' ? 'Unexpected' : 'Connection');
		// The user reads which service could not be reached and why, not only "Connection error.".
		if (name !== 'elevenlabs')
			expect((spec.toCorvane(error!).error as { description?: string }).description).toMatch(
				/^Unable to connect to the \w+ service: .*ECONNREFUSED/
			);
	});

	it('refuses a file over its limit before sending anything', async () => {
		// Only the size matters: a sparse stand-in avoids allocating hundreds of megabytes.
		const big = { size: spec.limitMb * MB + 1, type: 'audio/wav' } as Blob;
		const error = failure(await run(big));
		expect(error).toMatchObject({ name: 'FileTooLarge', maxMb: spec.limitMb });
		expect(server.requests).toHaveLength(0);
		// Too large means strictly above the limit.
		expect(checkSize({ size: spec.limitMb * MB } as Blob, spec.limitMb).error).toBeNull();
	});

	it('refuses a missing key before sending anything', async () => {
		const error = failure(await run(audio(), { apiKey: '' }));
		expect(error?.name).toBe('MissingApiKey');
		expect(spec.toCorvane(error!).error.title).toBe('🔑 API Key Required');
		expect(server.requests).toHaveLength(0);
	});

	it('never lets the API key reach the error the user can open', async () => {
		server.reply({ status: 401, json: spec.errorBody(`Incorrect API key provided: ${spec.key}`) });
		const error = failure(await run());
		expect(error).not.toBeNull();
		expect(JSON.stringify(error)).not.toContain(spec.key);
		expect(JSON.stringify(spec.toCorvane(error!).error)).not.toContain(spec.key);
	});
});

describe('retries as the client libraries make them', () => {
	const key: Record<string, string> = {
		openai: 'sk-test-secret-key',
		groq: 'gsk_test-secret-key',
		elevenlabs: 'el-test-secret-key'
	};
	const busy = { status: 503, json: { error: { message: 'busy' } }, headers: FAST_RETRY };
	it.each([
		['openai', 'a 503', busy],
		['openai', 'a dropped connection', { drop: true }],
		['groq', 'a 503', busy],
		['groq', 'a dropped connection', { drop: true }],
		['elevenlabs', 'a 503', busy]
	] as [Service, string, FakeAnswer][])(
		'%s: %s, then the transcript',
		{ timeout: 15_000 },
		async (name, _what, first) => {
			server.reply(first, specs[name].success('second try'));
			expect(await services[name].transcribe(audio(), options({ apiKey: key[name] }))).toEqual({
				data: 'second try',
				error: null
			});
			expect(server.requests).toHaveLength(2);
		}
	);
});

describe('requests each service sends', () => {
	it('OpenAI and Groq: multipart file named from its type, language, prompt, numeric temperature, bearer key', async () => {
		await services.openai.transcribe(audio(10, 'audio/webm'), options());
		await services.groq.transcribe(
			audio(10, 'audio/ogg'),
			options({ apiKey: 'xai-key', outputLanguage: 'auto', prompt: '' })
		);
		const [openai, groq] = server.requests;
		expect(openai).toMatchObject({
			path: '/v1/audio/transcriptions',
			headers: { authorization: 'Bearer sk-test-secret-key' },
			fields: {
				file: { name: 'recording.webm', type: 'audio/webm', size: 10 },
				model: 'model-x',
				language: 'de',
				prompt: 'VoxQuill, Yjs',
				temperature: '0'
			}
		});
		expect(groq.path).toBe('/openai/v1/audio/transcriptions');
		expect(groq.fields).toEqual({
			file: { name: 'recording.ogg', type: 'audio/ogg', size: 10 },
			model: 'model-x',
			temperature: '0'
		});
	});

	it('OpenAI and Groq check key prefixes, but not for a custom endpoint (even an empty key is handed on)', async () => {
		const openai = failure(await services.openai.transcribe(audio(), options({ apiKey: 'gsk_wrong' })));
		const groq = failure(await services.groq.transcribe(audio(), options({ apiKey: 'sk-wrong' })));
		expect(openai?.message).toBe('OpenAI API keys must start with "sk-"');
		expect(groqErrorToCorvaneErr(groq!).error.description).toBe(
			'Your Groq API key should start with "gsk_" or "xai-". Please check and update your API key.'
		);
		expect(server.requests).toHaveLength(0);

		const custom = await services.openai.transcribe(
			audio(),
			options({ apiKey: '', baseURL: `${server.origin}/custom/v1` })
		);
		expect(custom.error).toBeNull();
		expect(server.requests[0].path).toBe('/custom/v1/audio/transcriptions');
	});

	it('Mistral: a success answer without text is an invalid response', async () => {
		server.reply({ json: wire.mistral(undefined) });
		const error = failure(await services.mistral.transcribe(audio(), options({ apiKey: 'k-mistral' })));
		expect(error?.name).toBe('InvalidResponse');
		expect(mistralErrorToCorvaneErr(error!).error).toMatchObject({
			title: '❌ Invalid Transcription Response',
			description: 'Mistral API returned an invalid response format.'
		});
		expect(server.requests[0].fields).toMatchObject({ model: 'model-x', language: 'de', temperature: '0' });
		expect(server.requests[0].fields).not.toHaveProperty('prompt');
	});

	it('ElevenLabs: the blob itself, model_id, language_code only when not auto, no audio events, diarized', async () => {
		await services.elevenlabs.transcribe(audio(), options({ apiKey: 'el-key', outputLanguage: 'auto' }));
		const [req] = server.requests;
		expect(req.path).toBe('/v1/speech-to-text');
		expect(req.headers['xi-api-key']).toBe('el-key');
		expect(req.fields).toMatchObject({ model_id: 'model-x', tag_audio_events: 'false', diarize: 'true' });
		expect(req.fields).not.toHaveProperty('language_code');
	});

	it.each([
		['nova-3-general', 'keyterm'],
		['Nova-3', 'keyterm'],
		['nova-2', 'keywords']
	])('Deepgram %s sends the prompt under %s, after the fixed parameters', async (model, promptKey) => {
		await services.deepgram.transcribe(audio(10, ''), options({ apiKey: 'dg', modelName: model }));
		const [req] = server.requests;
		expect(req.path).toBe('/v1/listen');
		expect(req.query).toEqual([
			['model', model],
			['smart_format', 'true'],
			['punctuate', 'true'],
			['paragraphs', 'true'],
			['language', 'de'],
			[promptKey, 'VoxQuill, Yjs']
		]);
		expect(req.headers).toMatchObject({ authorization: 'Token dg', 'content-type': 'audio/*' });
		expect(req.bodySize).toBe(10);
	});

	it('Deepgram: an empty transcript is no transcription; a body of the wrong shape is a parse error', async () => {
		server.reply({ json: wire.deepgram('') }, { json: { results: { channels: 'none' } } });
		const empty = failure(await services.deepgram.transcribe(audio(), options({ apiKey: 'dg' })));
		const wrong = failure(await services.deepgram.transcribe(audio(), options({ apiKey: 'dg' })));
		expect(deepgramErrorToCorvaneErr(empty!).error.title).toBe('📝 No Transcription Found');
		expect(wrong?.name).toBe('Parse');
	});

	it('a 30 MB file: too large for OpenAI, as the user reads it', async () => {
		const error = failure(await services.openai.transcribe({ size: 30 * MB, type: 'audio/wav' } as Blob, options()));
		expect(openaiErrorToCorvaneErr(error!).error).toMatchObject({
			title: 'The file size (30.0MB) is too large',
			description: 'Please upload a file smaller than 25MB.'
		});
	});
});

describe('self-hosted server', () => {
	const speaches = (over: Partial<{ temperature: string; prompt: string; outputLanguage: string }> = {}) =>
		// A type the MIME database does not know is uploaded under the mp3 name.
		services.speaches.transcribe(audio(10, 'audio/x-unknown'), {
			outputLanguage: 'auto',
			prompt: '',
			temperature: '0',
			modelId: 'Systran/small',
			baseUrl: server.origin,
			...over
		});

	it('posts the form fields in order and answers the trimmed text', async () => {
		server.reply({ json: { text: ' hi ' } });
		expect(await speaches({ prompt: 'p', outputLanguage: 'en' })).toEqual({ data: 'hi', error: null });
		expect(server.requests[0].path).toBe('/v1/audio/transcriptions');
		expect(Object.entries(server.requests[0].fields!)).toEqual([
			['file', { name: 'recording.mp3', type: 'audio/x-unknown', size: 10 }],
			['model', 'Systran/small'],
			['language', 'en'],
			['prompt', 'p'],
			['temperature', '0']
		]);
		expect(bridge.callsOf('plugin:http|fetch')).toHaveLength(1);
	});

	it.each([
		[
			{ status: 200, json: { error: { message: 'model not loaded' } } },
			'🔧 Speaches Connection Issue',
			'model not loaded'
		],
		[{ status: 401, json: {} }, '🔑 Authentication Required', undefined],
		[{ status: 403, json: {} }, '⛔ Access Restricted', undefined],
		[{ status: 413, json: {} }, '📦 Audio File Too Large', undefined],
		[{ status: 415, json: {} }, '🎵 Unsupported Format', undefined],
		[{ status: 429, json: { error: 'slow down' } }, '⏱️ Rate Limit Reached', 'HTTP 429: slow down'],
		[{ status: 500, text: 'oops' }, '🔧 Service Unavailable', undefined],
		[{ status: 409, json: {} }, '❌ Request Failed', undefined],
		[{ status: 200, text: 'not json' }, '🔍 Response Error', undefined]
	] as [FakeAnswer, string, string | undefined][])('answer %j is shown as %s', async (answer, title, description) => {
		server.reply(answer);
		const { error } = await speaches();
		expect(error?.title).toBe(title);
		if (description) expect(error?.description).toBe(description);
	});

	it('a server that cannot be reached is a connection issue', async () => {
		const { error } = await services.speaches.transcribe(audio(), {
			outputLanguage: 'auto',
			prompt: '',
			temperature: '',
			modelId: 'm',
			baseUrl: await refusedOrigin()
		});
		expect(error?.title).toBe('🌐 Connection Issue');
	});
});
