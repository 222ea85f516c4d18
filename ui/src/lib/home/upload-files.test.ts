import { describe, expect, it } from 'vitest';
import { Err, Ok, type Result } from '$lib/result/result';
import { uploadChosenFiles } from './upload-files';

describe('files chosen on the home page', () => {
	const wav = new File([new Uint8Array(44)], 'take.wav', { type: 'audio/wav' });
	it.each([
		['an accepted upload shows nothing', Ok({ processedCount: 1, skippedCount: 0 }), []],
		[
			'no audio or video among them: the refusal is shown',
			Err({ name: 'NoImportableFiles', message: 'No valid audio or video files found' }),
			[['⚠️ No audio or video files', 'No valid audio or video files found']]
		],
		[
			'any other failure is shown with its message',
			Err({ name: 'Unavailable', message: 'The recording pipeline is not part of this build.' }),
			[['❌ Failed to upload files', 'The recording pipeline is not part of this build.']]
		]
	] as [string, Result<unknown, unknown>, string[][]][])('%s', async (_name, answer, shown) => {
		const sent: File[][] = [];
		const errors: string[][] = [];
		await uploadChosenFiles([wav], {
			upload: async (files) => (sent.push(files), answer),
			showError: (e) => void errors.push([e.title, e.description])
		});
		expect(sent).toEqual([[wav]]);
		expect(errors).toEqual(shown);
	});

	it('an empty choice (a cancelled dialog) uploads nothing', async () => {
		let asked = false;
		await uploadChosenFiles([], { upload: async () => ((asked = true), Ok(null)), showError: () => {} });
		expect(asked).toBe(false);
	});
});
