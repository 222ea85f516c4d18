import type { Result } from '$lib/result/result';
import type { BlobError, BlobStore } from './blob-store';

export type DeleteRecordingsDeps = {
	blobs: Pick<BlobStore, 'delete' | 'revokeUrl'>;
	bulkDelete: (ids: string[]) => Promise<void>;
};

/**
 * Removes recordings whole: their playback URLs, their rows (the markdown mirror removes the
 * markdown files) and every file of theirs in the recordings folder, the audio included.
 */
export async function deleteRecordingsWithFiles(
	{ blobs, bulkDelete }: DeleteRecordingsDeps,
	ids: string[]
): Promise<Result<void, BlobError>> {
	for (const id of ids) blobs.revokeUrl(id);
	await bulkDelete(ids);
	return blobs.delete(ids);
}
