import { describe, expect, it } from 'vitest';
import { createTextServiceBrowser, createTextServiceDesktop } from './text-service';
import { harness } from '$test/actions-harness';

describe('delivering a transcript', () => {
	it.each([
		{
			on: [true, true, true],
			fail: [],
			calls: ['clipboard', 'paste', 'enter'],
			title: '📝 Recording transcribed, copied to clipboard, and written to cursor!'
		},
		{
			on: [true, true, false],
			fail: [],
			calls: ['clipboard', 'paste'],
			title: '📝 Recording transcribed, copied to clipboard, and written to cursor!'
		},
		{ on: [false, false, false], fail: [], calls: [], title: '📝 Recording transcribed!', button: true },
		{
			on: [true, false, true],
			fail: [],
			calls: ['clipboard'],
			title: '📝 Recording transcribed and copied to clipboard!'
		},
		{ on: [false, true, false], fail: [], calls: ['paste'], title: '📝 Recording transcribed and written to cursor!' },
		{
			on: [true, true, true],
			fail: ['write_text'],
			calls: ['clipboard'],
			title: '📝 Recording transcribed and copied to clipboard!',
			warning: 'Unable to write to cursor automatically'
		},
		{
			on: [true, true, true],
			fail: ['plugin:clipboard-manager|write_text'],
			calls: ['paste', 'enter'],
			title: '📝 Recording transcribed and written to cursor!',
			warning: "Couldn't copy to clipboard"
		},
		{
			on: [false, true, true],
			fail: ['simulate_enter_keystroke'],
			calls: ['paste'],
			title: '📝 Recording transcribed and written to cursor!',
			warning: 'Unable to simulate Enter keystroke'
		}
	] as const)('switches $on, failing $fail → $calls', async ({ on, fail, calls, title, ...rest }) => {
		const h = harness({
			output: {
				'output.transcription.clipboard': on[0],
				'output.transcription.cursor': on[1],
				'output.transcription.enter': on[2]
			}
		});
		for (const command of fail) h.bridge.fail(command, 'denied');
		await h.run();
		expect(h.steps.filter((s) => /^(clipboard|paste|enter)/.test(s)).map((s) => s.split(' ')[0])).toEqual(calls);
		const outcome = h.toasts.find((t) => t.title.startsWith('📝'))!;
		expect(outcome.title).toBe(title);
		expect(outcome.description).toBe('hello world');
		expect(outcome.action?.type).toBe('button' in rest ? 'button' : 'link');
		const warnings = h.toasts.filter((t) => t.variant === 'warning');
		expect(warnings.map((w) => w.title)).toEqual('warning' in rest ? [rest.warning] : []);
		if ('warning' in rest) expect(warnings[0].description).toMatch(/: denied$/);
	});

	it('the copy button of a transcript delivered nowhere copies it when pressed', async () => {
		const h = harness({ output: { 'output.transcription.clipboard': false, 'output.transcription.cursor': false } });
		await h.run();
		const outcome = h.toasts.find((t) => t.title === '📝 Recording transcribed!')!;
		if (outcome.action?.type !== 'button') throw new Error('expected a button');
		await outcome.action.onClick();
		expect(h.steps).toContain('clipboard hello world');
		expect(h.toasts.at(-1)).toMatchObject({ title: 'Copied transcript to clipboard!', id: outcome.id });
	});

	// A quick tap records nothing: pasting "" would empty the user's clipboard and press Control+V.
	it.each([
		{ kind: 'transcript', text: '', title: '📝 Nothing was transcribed' },
		{ kind: 'transcript', text: ' \n ', title: '📝 Nothing was transcribed' },
		{ kind: 'transformed text', text: '', title: '🔄 The transformation gave no text' }
	])(
		'an empty $kind ($text) touches neither the clipboard nor the cursor and says so',
		async ({ kind, text, title }) => {
			const h = harness({ output: { 'output.transcription.enter': true, 'output.transformation.cursor': true } });
			const d = kind === 'transcript' ? h.delivery.deliverTranscriptionResult : h.delivery.deliverTransformationResult;
			await d({ text, toastId: 'pipeline' });
			expect(h.steps.filter((s) => /^(clipboard|paste|enter)/.test(s))).toEqual([]);
			expect(h.toasts).toEqual([
				expect.objectContaining({
					id: 'pipeline',
					variant: 'info',
					title,
					description: 'The clipboard and the text at the cursor were left as they were.'
				})
			]);
		}
	);

	it('logs the delivery timings of a transcript', async () => {
		const h = harness({ output: { 'output.transcription.enter': true } });
		await h.run();
		expect(h.logs.filter((l) => l.startsWith('[Telemetry]'))).toEqual([
			'[Telemetry] [Delivery] Copy to clipboard took 0.00ms',
			'[Telemetry] [Delivery] Write to cursor (Cmd+V sandwich) took 0.00ms',
			'[Telemetry] [Delivery] Simulate Enter keystroke took 0.00ms',
			'[Telemetry] [Delivery] deliverTranscriptionResult total latency: 0.00ms'
		]);
		expect(h.logs).toContain('[Paste] status: pasted_and_restored');
	});
});

describe('the text service', () => {
	it('reads an empty clipboard as null and reports other read failures', async () => {
		const h = harness();
		h.bridge.fail('plugin:clipboard-manager|read_text', 'The clipboard contains no text');
		const text = createTextServiceDesktop(h.bridge);
		expect(await text.readFromClipboard()).toEqual({ data: null, error: null });
		h.bridge.fail('plugin:clipboard-manager|read_text', 'no display');
		expect((await text.readFromClipboard()).error).toMatchObject({
			name: 'ClipboardRead',
			message: 'Failed to read from clipboard: no display'
		});
	});

	it('in a plain browser copies, then refuses to paste or press keys', async () => {
		let clip = '';
		const text = createTextServiceBrowser({ readText: async () => clip, writeText: async (t) => void (clip = t) });
		expect((await text.writeToCursor('hi')).error).toMatchObject({
			name: 'NotSupported',
			message: 'Automatic paste is not supported in this environment for security reasons.'
		});
		expect(clip).toBe('hi');
		expect((await text.simulateEnterKeystroke()).error?.message).toBe(
			'Simulating keystrokes is not supported in this environment for security reasons.'
		);
	});
});
