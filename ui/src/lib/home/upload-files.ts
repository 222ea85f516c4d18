import { CorvaneError } from '$lib/result/corvane-error';
import type { Result } from '$lib/result/result';

export type UploadDeps = {
	upload: (files: File[]) => Promise<Result<unknown, unknown>>;
	showError: (error: CorvaneError) => void;
};

/**
 * Hands the files the user chose or dropped to the upload action; a refusal (none of them is audio
 * or video) or any other failure is shown to the user, who otherwise sees nothing happen.
 */
export async function uploadChosenFiles(files: File[], { upload, showError }: UploadDeps): Promise<void> {
	if (files.length === 0) return;
	const result = await upload(files);
	if (result.error === null) return;
	const error = result.error as { name?: unknown; message?: unknown };
	showError(
		error.name === 'NoImportableFiles'
			? CorvaneError({
					title: '⚠️ No audio or video files',
					description: String(error.message),
					action: { type: 'more-details', error }
				})
			: CorvaneError({ title: '❌ Failed to upload files', serviceError: error })
	);
}
