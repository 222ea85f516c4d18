import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { createPluginFetch } from '$lib/http/plugin-fetch';
import { FakeProviderServer, refusedOrigin, wire } from '$test/fake-provider-server';
import { loopbackHttpBridge } from '$test/loopback-http-plugin';
import { createWorkspace } from '$lib/workspace/create-workspace';
import { createViews } from '$lib/workspace/views.svelte';
import { workspaceSettingDefinitions } from '$lib/settings/workspace-settings';
import type { TransformationStep } from '$lib/workspace/schemas';
import { createCompletionServices, PROJECT_PAGE } from './completion-services';
import { generateDefaultStep, generateDefaultTransformation } from './defaults';
import { findReplace, interpolateTemplate, TransformationEngine } from './engine';
import { Transformer } from './transformer';
import {
	deleteTransformationRuns,
	deleteTransformations,
	deleteTransformationWithSteps,
	saveTransformationWithSteps
} from './save-transformation';

const server = new FakeProviderServer();
const bridge = loopbackHttpBridge();
const keys: Record<string, string> = {};
let customBaseUrl = '';

const completionsAt = (origin: string) =>
	createCompletionServices({
		nativeFetch: createPluginFetch(bridge, fetch),
		pageFetch: fetch,
		origins: { openai: `${origin}/v1`, groq: origin, anthropic: origin, google: origin, openrouter: `${origin}/api/v1` }
	});

function setup(origin = server.origin) {
	const ws = createWorkspace({ kv: workspaceSettingDefinitions, persist: false, sync: false });
	const views = createViews(ws.tables);
	const engine = new TransformationEngine({
		runs: ws.tables.transformationRuns,
		stepRuns: ws.tables.transformationStepRuns,
		completions: completionsAt(origin),
		apiKey: (name) => keys[name] ?? '',
		customBaseUrl: () => customBaseUrl
	});
	const transformer = new Transformer({ engine, recordings: views.recordings, steps: views.transformationSteps });
	return { ws, views, engine, transformer };
}

let ctx: ReturnType<typeof setup>;
beforeAll(async () => {
	await server.start();
	// The services load their client libraries on first use; load them here, outside the cases' time.
	await Promise.all([import('openai'), import('groq-sdk'), import('@anthropic-ai/sdk'), import('@google/genai')]);
}, 60_000);
afterAll(() => server.stop());
beforeEach(() => {
	server.reset();
	bridge.calls.length = 0;
	customBaseUrl = '';
	for (const k of Object.keys(keys)) delete keys[k];
	ctx = setup();
});
afterEach(() => ctx.ws.destroy());

const transformation = generateDefaultTransformation();
const step = (over: Partial<TransformationStep>): TransformationStep => ({
	...generateDefaultStep({ transformationId: transformation.id, order: 0 }),
	...over
});
const replaceStep = (findText: string, replaceText: string, useRegex = false) =>
	step({ type: 'find_replace', findText, replaceText, useRegex });
const promptStep = (over: Partial<TransformationStep> = {}) =>
	step({ type: 'prompt_transform', systemPromptTemplate: 'Fix: {{input}}', userPromptTemplate: '{{input}}', ...over });

const run = (input: string, steps: TransformationStep[]) =>
	ctx.engine.runTransformation({ input, transformation, steps, recordingId: null });
const stepRuns = () => ctx.ws.tables.transformationStepRuns.getAllValid().sort((a, b) => a.order - b.order);

describe('find and replace', () => {
	it.each([
		// find, replace, regex, input, output
		['(\\d+)', '#$1', true, 'a 12 b 3', 'a #12 b #3'],
		['(\\d+)', '#$1', false, 'a 12 (\\d+)', 'a 12 #$1'],
		['(?<n>\\d)', '<$<n>>', true, 'x1', 'x<1>'],
		['b', "[$`|$&|$']", false, 'abc', 'a[a|b|c]c'],
		['b', '$$', true, 'abc', 'a$c'],
		['', '-', false, 'ab', '-a-b-'],
		['A', 'x', true, 'aA', 'ax'],
		['^.', '_', true, 'ab\ncd', '_b\ncd'],
		['b$', '_', true, 'ab\nab', 'ab\na_']
	] as const)('%j → %j (regex %s) on %j', (findText, replaceText, useRegex, input, output) => {
		expect(findReplace(input, { findText, replaceText, useRegex })).toEqual({ data: output, error: null });
	});

	it('an expression that does not compile fails the step and the run with its error', async () => {
		const { data } = await run('text', [replaceStep('(', 'x', true), replaceStep('t', 'T')]);
		expect(data).toMatchObject({ status: 'failed', error: expect.stringMatching(/^Invalid regex pattern: .+/) });
		expect(stepRuns()).toHaveLength(1);
	});
});

describe('template interpolation', () => {
	it('inserts the value verbatim, every occurrence, and leaves other names alone', () => {
		expect(interpolateTemplate('{{input}} / {{input}} {{other}}', { input: 'costs $$5, $& and $1' })).toBe(
			'costs $$5, $& and $1 / costs $$5, $& and $1 {{other}}'
		);
		expect(interpolateTemplate('', { input: 'x' })).toBe('');
	});
});

describe('running a transformation', () => {
	it('feeds each step the previous output and records the run and numbered step runs', async () => {
		keys['apiKeys.openai'] = 'sk-1';
		server.reply({ json: wire.chat('The cat.') });
		const statuses: string[] = [];
		ctx.ws.tables.transformationRuns.observe((ids) => {
			for (const id of ids) statuses.push(ctx.ws.tables.transformationRuns.get(id).data!.status);
		});
		const steps = [
			{ ...replaceStep('teh', 'the'), order: 7 },
			{ ...promptStep({ inferenceProvider: 'OpenAI' }), order: 3 }
		];

		const { data } = await run('teh cat', steps);

		expect(data).toMatchObject({ status: 'completed', output: 'The cat.', input: 'teh cat', recordingId: null });
		expect(server.requests[0].json).toMatchObject({
			messages: [
				{ role: 'system', content: 'Fix: the cat' },
				{ role: 'user', content: 'the cat' }
			]
		});
		expect(stepRuns().map((s) => [s.order, s.stepId, s.status, s.input])).toEqual([
			[0, steps[0].id, 'completed', 'teh cat'],
			[1, steps[1].id, 'completed', 'the cat']
		]);
		// Each write is its own transaction, so screens see the run while it is running.
		expect(statuses).toEqual(['running', 'completed']);
	});

	it.each([
		['   ', [replaceStep('a', 'b')], 'Empty input. Please enter some text to transform'],
		['text', [], 'No steps configured. Please add at least one transformation step']
	])('refuses %j with %i steps before writing anything', async (input, steps, message) => {
		const { error } = await run(input, steps as TransformationStep[]);
		expect(error?.message).toBe(message);
		expect(ctx.ws.tables.transformationRuns.count()).toBe(0);
	});

	it.each([
		['an unknown provider', step({ inferenceProvider: 'Mystery' as never }), 'Unsupported provider: Mystery'],
		['an unknown step type', step({ type: 'shout' as never }), 'Unsupported step type: shout'],
		['an empty completion', promptStep({ inferenceProvider: 'Groq' }), 'Groq API returned an empty response'],
		[
			'no custom address',
			promptStep({ inferenceProvider: 'Custom', customModel: 'm' }),
			'Custom provider base URL is required'
		],
		[
			'no custom model',
			promptStep({ inferenceProvider: 'Custom', customBaseUrl: 'http://127.0.0.1:9/v1' }),
			'Custom provider model name is required'
		]
	])('fails the run on %s', async (_case, failing, message) => {
		server.reply({ json: wire.chat('') });
		const { data } = await run('text', [failing, replaceStep('x', 'y')]);
		expect(data).toMatchObject({ status: 'failed', error: message, completedAt: expect.any(String) });
		expect(stepRuns().map((s) => s.status)).toEqual(['failed']);
	});

	it('a Google call that cannot connect ends the run as failed, not running', async () => {
		const offline = setup(await refusedOrigin());
		const { data } = await offline.engine.runTransformation({
			input: 'text',
			transformation,
			steps: [promptStep({ inferenceProvider: 'Google' })],
			recordingId: null
		});
		expect(data?.status).toBe('failed');
		expect(offline.ws.tables.transformationStepRuns.getAllValid()[0].status).toBe('failed');
		await offline.ws.destroy();
	});

	it('a provider quoting the API key back does not get it stored in the run', async () => {
		keys['apiKeys.openai'] = 'sk-very-secret';
		server.reply({ status: 401, json: { error: { message: 'Incorrect API key provided: sk-very-secret' } } });
		const { data } = await run('text', [promptStep({ inferenceProvider: 'OpenAI' })]);
		expect(data).toMatchObject({ status: 'failed', error: expect.stringMatching(/^Request failed \(401\): /) });
		expect(JSON.stringify([data, stepRuns()])).not.toContain('sk-very-secret');
	});
});

describe('completion providers on the wire', () => {
	const system = 'SYS';
	const user = 'USER';
	const complete = (service: 'openai' | 'groq' | 'openrouter' | 'anthropic' | 'google', origin = server.origin) =>
		completionsAt(origin)[service].complete({
			apiKey: 'key-1',
			model: 'model-1',
			systemPrompt: system,
			userPrompt: user
		});

	it.each([
		['openai', '/v1/chat/completions', {}],
		['groq', '/openai/v1/chat/completions', {}],
		['openrouter', '/api/v1/chat/completions', { 'http-referer': PROJECT_PAGE, 'x-title': 'VoxQuill' }]
	] as const)('%s: one chat completion with the two messages and nothing else', async (service, path, headers) => {
		server.reply({ json: wire.chat('done') });
		expect(await complete(service)).toEqual({ data: 'done', error: null });
		const [req] = server.requests;
		expect(req.path).toBe(path);
		expect(req.headers).toMatchObject({ authorization: 'Bearer key-1', ...headers });
		expect(req.json).toEqual({
			model: 'model-1',
			messages: [
				{ role: 'system', content: system },
				{ role: 'user', content: user }
			]
		});
		expect(bridge.callsOf('plugin:http|fetch')).toHaveLength(1);
	});

	it('custom: chat completions under the step address, else the device setting', async () => {
		customBaseUrl = ` ${server.origin}/fallback/v1 `;
		keys['apiKeys.custom'] = '';
		await run('a', [promptStep({ inferenceProvider: 'Custom', customModel: ' local-model ' })]);
		await run('a', [
			promptStep({ inferenceProvider: 'Custom', customModel: 'm', customBaseUrl: `${server.origin}/own/v1` })
		]);
		expect(server.requests.map((r) => [r.path, (r.json as { model: string }).model])).toEqual([
			['/fallback/v1/chat/completions', 'local-model'],
			['/own/v1/chat/completions', 'm']
		]);
	});

	it('anthropic: the system text, one user message, 1024 tokens; the text blocks joined', async () => {
		server.reply({ json: wire.anthropic('Hello, ', 'world') });
		expect(await complete('anthropic')).toEqual({ data: 'Hello, world', error: null });
		const [req] = server.requests;
		expect(req.path).toBe('/v1/messages');
		expect(req.headers.authorization).toBe('Bearer key-1');
		expect(req.json).toEqual({
			model: 'model-1',
			system,
			messages: [{ role: 'user', content: user }],
			max_tokens: 1024
		});
	});

	it('google: system and user prompt joined by a newline, temperature 0, through the page fetch', async () => {
		server.reply({ json: wire.google('answer') });
		expect(await complete('google')).toEqual({ data: 'answer', error: null });
		const [req] = server.requests;
		expect(req.path).toBe('/v1beta/models/model-1:generateContent');
		expect(req.headers['x-goog-api-key']).toBe('key-1');
		expect(req.json).toMatchObject({
			contents: [{ role: 'user', parts: [{ text: `${system}\n${user}` }] }],
			generationConfig: { temperature: 0 }
		});
		expect(bridge.callsOf('plugin:http|fetch')).toHaveLength(0);
	});

	it.each(['openai', 'groq', 'openrouter', 'anthropic', 'google'] as const)(
		'%s: an error answer is a request failure with its status, even without a JSON body',
		async (service) => {
			server.reply({ status: 503, text: 'overloaded' });
			const { error } = await complete(service);
			expect(error).toMatchObject({
				name: 'Http',
				status: 503,
				message: expect.stringMatching(/^Request failed \(503\): /)
			});
		}
	);

	it.each(['openai', 'groq', 'openrouter', 'anthropic'] as const)(
		'%s: a refused connection is a connection failure',
		async (service) => {
			const { error } = await complete(service, await refusedOrigin());
			expect(error).toMatchObject({ name: 'ConnectionFailed', message: expect.stringMatching(/^Connection failed: /) });
		}
	);
});

describe('transformer', () => {
	it('answers the output, or the run failure, or the refusal, or the empty output, as the user reads them', async () => {
		const ok = await ctx.transformer.transformInput({
			input: 'teh',
			transformation,
			steps: [replaceStep('teh', 'the')]
		});
		const failed = await ctx.transformer.transformInput({
			input: 'x',
			transformation,
			steps: [replaceStep('(', '', true)]
		});
		const refused = await ctx.transformer.transformInput({
			input: ' ',
			transformation,
			steps: [replaceStep('a', 'b')]
		});
		const empty = await ctx.transformer.transformInput({
			input: 'gone',
			transformation,
			steps: [replaceStep('gone', '')]
		});
		expect(ok.data).toBe('the');
		expect(failed.error).toMatchObject({
			title: '⚠️ Transformation failed',
			description: expect.stringMatching(/^Invalid regex/)
		});
		expect(refused.error).toMatchObject({
			title: '⚠️ Transformation failed',
			description: 'Empty input. Please enter some text to transform',
			action: { type: 'more-details' }
		});
		expect(empty.error).toMatchObject({
			title: '⚠️ Transformation produced no output',
			description: 'The transformation completed but produced no output.'
		});
	});

	it('transforms a stored recording with its saved steps in order, and reports a missing one', async () => {
		const { views, ws } = ctx;
		views.recordings.set({
			id: 'rec-1',
			title: '',
			recordedAt: new Date().toISOString(),
			updatedAt: new Date().toISOString(),
			transcript: 'one two',
			transcriptionStatus: 'DONE'
		});
		saveTransformationWithSteps(
			{ batch: ws.batch, transformations: views.transformations, transformationSteps: views.transformationSteps },
			transformation,
			[replaceStep('one', 'two'), replaceStep('two two', 'done')]
		);
		const { data } = await ctx.transformer.transformRecording({ recordingId: 'rec-1', transformation });
		expect(data).toMatchObject({ status: 'completed', output: 'done', recordingId: 'rec-1' });
		const missing = await ctx.transformer.transformRecording({ recordingId: 'nope', transformation });
		expect(missing.error).toMatchObject({
			title: '⚠️ Recording not found',
			description: 'Could not find the selected recording.'
		});
	});
});

describe('saving a transformation', () => {
	it('replaces the steps as a set in one transaction, numbered by their new positions', () => {
		const { ws, views } = ctx;
		const deps = {
			batch: ws.batch,
			transformations: views.transformations,
			transformationSteps: views.transformationSteps
		};
		const [a, b, c] = [replaceStep('a', '1'), replaceStep('b', '2'), replaceStep('c', '3')];
		saveTransformationWithSteps(deps, transformation, [a, b, c]);
		let changes = 0;
		ws.tables.transformationSteps.observe(() => changes++);

		saveTransformationWithSteps(deps, transformation, [c, a]);

		expect(changes).toBe(1);
		expect(views.transformationSteps.getByTransformationId(transformation.id).map((s) => [s.id, s.order])).toEqual([
			[c.id, 0],
			[a.id, 1]
		]);
		expect(views.transformations.get(transformation.id)!.updatedAt >= transformation.updatedAt).toBe(true);
	});
});

describe('deleting transformations and runs', () => {
	it('the editor removes the steps too; the list removes the rows only; runs go without their step runs', async () => {
		const { ws, views } = ctx;
		const deps = {
			batch: ws.batch,
			transformations: views.transformations,
			transformationSteps: views.transformationSteps
		};
		const other = { ...generateDefaultTransformation(), title: 'other' };
		const third = { ...generateDefaultTransformation(), title: 'third' };
		const stepsOf = (id: string) =>
			ws.tables.transformationSteps.getAllValid().filter((s) => s.transformationId === id);
		saveTransformationWithSteps(deps, transformation, [replaceStep('a', 'b')]);
		saveTransformationWithSteps(deps, other, [{ ...replaceStep('c', 'd'), id: 'other-step' }]);
		saveTransformationWithSteps(deps, third, [{ ...replaceStep('e', 'f'), id: 'third-step' }]);

		deleteTransformationWithSteps(deps, transformation.id);
		deleteTransformations(deps, [other.id, third.id]);
		expect(ws.tables.transformations.count()).toBe(0);
		expect(stepsOf(transformation.id)).toEqual([]);
		expect([...stepsOf(other.id), ...stepsOf(third.id)].map((s) => s.id)).toEqual(['other-step', 'third-step']);

		const done = await run('x a', [replaceStep('a', 'b'), replaceStep('b', 'c')]);
		expect(stepRuns()).toHaveLength(2);
		deleteTransformationRuns({ batch: ws.batch, transformationRuns: views.transformationRuns }, [done.data!.id]);
		expect(ws.tables.transformationRuns.count()).toBe(0);
		expect(stepRuns().map((s) => s.transformationRunId)).toEqual([done.data!.id, done.data!.id]);
	});
});
