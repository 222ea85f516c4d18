import { describe, expect, it } from 'vitest';
import { CorvaneError } from '$lib/result/corvane-error';
import { Err, Ok } from '$lib/result/result';
import { aTransformation, deferred, harness } from '$test/actions-harness';

describe('the recording pipeline', () => {
	it('stores, delivers and signals in order, with the flags spanning only the transcription', async () => {
		const transcript = deferred<ReturnType<typeof Ok<string>>>();
		const h = harness({ transcribe: () => transcript.promise });
		const done = h.run();
		await Promise.resolve();
		expect(h.flags.isPipelineRunning).toBe(true);
		expect(h.rows.get('rec1')?.transcriptionStatus).toBe('TRANSCRIBING');
		transcript.resolve(Ok('hello world'));
		await done;

		expect(h.steps).toEqual([
			'loading: 📋 Transcribing...',
			'row UNPROCESSED',
			'row TRANSCRIBING',
			'audio saved',
			'signal voxquill:pipeline-started',
			'sound transcriptionComplete',
			'clipboard hello world',
			'paste hello world',
			'success: 📝 Recording transcribed, copied to clipboard, and written to cursor!',
			'signal voxquill:pipeline-complete',
			'success: ✨ Recording Complete!',
			'row DONE'
		]);
		expect(h.flags).toMatchObject({ isPipelineRunning: false, isCooldown: true });
		expect(h.rows.get('rec1')).toMatchObject({ transcript: 'hello world', transcriptionStatus: 'DONE', title: '' });
		// The pipeline's own toast is not the trigger's: the completion lands on the trigger's.
		const byTitle = (t: string) => h.toasts.find((x) => x.title === t)!.id;
		expect(byTitle('📋 Transcribing...')).not.toBe('trigger');
		expect(byTitle('✨ Recording Complete!')).toBe('trigger');
		expect(h.logs).toContain('[Trigger] cooldown started (700ms)');
		h.expireTimers();
		expect(h.flags.isCooldown).toBe(false);
	});

	it.each([
		{
			name: 'a returned service error',
			transcribe: async () => Err(CorvaneError({ title: '❌ Model not found', description: 'gone' })),
			toast: '❌ Model not found'
		},
		{
			name: 'an exception',
			transcribe: async () => {
				throw new Error('boom');
			},
			toast: '❌ Failed to transcribe recording'
		},
		{ name: 'a plain error value', transcribe: async () => Err('odd'), toast: '❌ Failed to transcribe recording' }
	])(
		'a failed transcription ($name) marks the row FAILED and ends without cool-down',
		async ({ transcribe, toast }) => {
			const h = harness({ transcribe });
			await h.run();
			expect(h.steps.slice(-3)).toEqual(['signal voxquill:pipeline-error', 'row FAILED', `error: ${toast}`]);
			expect(h.flags).toMatchObject({ isPipelineRunning: false, isCooldown: false });
			expect(h.steps.filter((s) => /clipboard|paste|Complete/.test(s))).toEqual([]);
			expect(h.rows.get('rec1')?.transcript).toBe('');
		}
	);

	it('a failed audio save still delivers and stores the transcript, warning under the trigger toast', async () => {
		const h = harness({ saveAudio: async () => Err('disk full') });
		await h.run();
		const trigger = h.toasts.filter((t) => t.id === 'trigger').map((t) => `${t.variant}: ${t.title}`);
		expect(trigger).toEqual(['warning: ⚠️ Audio not saved', 'success: ✨ Recording Complete!']);
		expect(h.rows.get('rec1')?.transcriptionStatus).toBe('DONE');
		expect(h.steps).toContain('paste hello world');
	});

	it('a new id is made when the recorder gave none', async () => {
		const h = harness();
		await h.pipeline.processRecordingPipeline({
			blob: new Blob(['x']),
			toastId: 't',
			completionTitle: 'c',
			completionDescription: 'd'
		});
		expect([...h.rows.values()].map((r) => r.transcriptionStatus)).toEqual(['DONE']);
		expect(h.rows.has('rec1')).toBe(false);
	});

	describe('the selected transformation', () => {
		it('runs on the stored transcript and delivers its output', async () => {
			const h = harness({ selectedTransformationId: 't1', transformations: [aTransformation('t1')] });
			await h.run();
			expect(h.steps.slice(h.steps.indexOf('row DONE'))).toEqual([
				'row DONE',
				'loading: 🔄 Running transformation...',
				'sound transformationComplete',
				'clipboard shouted hello world',
				'success: 🔄 Transformation complete and copied to clipboard!'
			]);
		});

		it('a deleted one is cleared with a warning after the row is DONE', async () => {
			const h = harness({ selectedTransformationId: 'gone' });
			await h.run();
			expect(h.steps.slice(-2)).toEqual(['row DONE', 'warning: ⚠️ No matching transformation found']);
			expect(h.settings.selectedId).toBeNull();
		});

		it.each(['the pipeline', 'the clipboard action'])(
			'%s before the workspace has loaded neither clears nor skips the stored selection',
			async (via) => {
				// Until the load the tables are empty and the selection reads as missing.
				const load = deferred<void>();
				const h = harness({ selectedTransformationId: 't1', storedStateLoaded: () => load.promise });
				const run = via === 'the pipeline' ? h.run() : h.actions.runTransformationOnClipboard();
				await new Promise((r) => setTimeout(r, 5));
				if (via === 'the pipeline') expect(h.steps).toContain('row DONE');
				expect(h.settings.selectedId).toBe('t1');
				expect(h.toasts.map((t) => t.title)).not.toContain('⚠️ No matching transformation found');
				h.transformations.set('t1', aTransformation('t1'));
				load.resolve();
				await run;
				expect(h.settings.selectedId).toBe('t1');
				expect(h.steps).toContain('sound transformationComplete');
			}
		);

		it('a failed run is shown as a transformation error and nothing is delivered', async () => {
			const h = harness({
				selectedTransformationId: 't1',
				transformations: [aTransformation('t1')],
				transformRecording: async () => Ok({ status: 'failed', error: 'model refused' } as never)
			});
			await h.run();
			expect(h.toasts.at(-1)).toMatchObject({
				variant: 'error',
				title: '⚠️ Transformation error',
				description: 'model refused'
			});
			expect(h.steps).not.toContain('clipboard shouted hello world');
		});
	});

	it('overlapping pipelines share the running flag: the first to end clears it', async () => {
		const first = deferred<ReturnType<typeof Ok<string>>>();
		const second = deferred<ReturnType<typeof Ok<string>>>();
		const queue = [first.promise, second.promise];
		const h = harness({ transcribe: () => queue.shift()! });
		const a = h.run();
		const b = h.run();
		await Promise.resolve();
		first.resolve(Ok('one'));
		await a;
		expect(h.flags.isPipelineRunning).toBe(false);
		second.resolve(Ok('two'));
		await b;
		expect(h.steps.filter((s) => s.startsWith('paste'))).toEqual(['paste one', 'paste two']);
	});
});
