import { describe, expect, it } from 'vitest';
import { CorvaneErr } from '$lib/result/corvane-error';
import { Err, Ok } from '$lib/result/result';
import { createRecordingTranscription } from './transcribe-recordings';

function setup(blobs: Record<string, string | null>, texts: Record<string, string | null>) {
	const updates: [string, unknown][] = [];
	const { transcribeRecording, transcribeRecordings } = createRecordingTranscription({
		getBlob: async (id) => (blobs[id] ? Ok(new Blob([blobs[id]!])) : Err({ message: `no audio for ${id}` })),
		updateRecording: (id, partial) => void updates.push([id, partial]),
		transcribeBlob: async (blob) => {
			const text = texts[await blob.text()];
			return text ? Ok(text) : CorvaneErr({ title: '❌ Transcription Error', description: 'engine failed' });
		}
	});
	return { transcribeRecording, transcribeRecordings, updates };
}

describe('re-transcribing stored recordings', () => {
	it('marks the row transcribing, then done with its transcript', async () => {
		const { transcribeRecording, updates } = setup({ a: 'audio-a' }, { 'audio-a': 'hello' });
		expect(await transcribeRecording({ id: 'a' })).toEqual({ data: 'hello', error: null });
		expect(updates).toEqual([
			['a', { transcriptionStatus: 'TRANSCRIBING' }],
			['a', { transcript: 'hello', transcriptionStatus: 'DONE' }]
		]);
	});

	it('marks the row failed when the transcription fails, keeping its old transcript', async () => {
		const { transcribeRecording, updates } = setup({ a: 'audio-a' }, {});
		expect((await transcribeRecording({ id: 'a' })).error?.title).toBe('❌ Transcription Error');
		expect(updates).toEqual([
			['a', { transcriptionStatus: 'TRANSCRIBING' }],
			['a', { transcriptionStatus: 'FAILED' }]
		]);
	});

	it('leaves the row alone when its audio cannot be loaded', async () => {
		const { transcribeRecording, updates } = setup({}, {});
		expect((await transcribeRecording({ id: 'x' })).error).toMatchObject({
			title: '⚠️ Failed to fetch audio',
			description: 'Unable to load audio for recording: no audio for x'
		});
		expect(updates).toEqual([]);
	});

	it('splits a bulk run into texts and failures without touching the rows', async () => {
		const { transcribeRecordings, updates } = setup({ a: 'audio-a', b: 'audio-b' }, { 'audio-a': 'one' });
		const { data } = await transcribeRecordings([{ id: 'a' }, { id: 'b' }, { id: 'c' }]);
		expect(data?.oks.map((r) => r.data)).toEqual(['one']);
		expect(data?.errs.map((r) => r.error.title)).toEqual(['❌ Transcription Error', '⚠️ Failed to fetch audio']);
		expect(updates).toEqual([]);
	});
});
