import type { BlobStore } from './blob-store';

export type RetentionDeps = {
	strategy: () => string;
	maxCount: () => number;
	/** The recording ids, newest first. */
	sortedIds: () => string[];
	blobs: Pick<BlobStore, 'delete'>;
	bulkDelete: (ids: string[]) => Promise<unknown>;
};

/**
 * Keeps only the newest `maxCount` recordings when the user asks for a limit: the audio and
 * markdown files of the older ones go first, then their rows. Nothing is awaited or retried.
 */
export function applyRetention({ strategy, maxCount, sortedIds, blobs, bulkDelete }: RetentionDeps): string[] {
	if (strategy() !== 'limit-count') return [];
	const ids = sortedIds();
	const keep = Math.max(0, maxCount());
	if (ids.length <= keep) return [];
	const doomed = ids.slice(keep);
	void blobs.delete(doomed);
	void bulkDelete(doomed).catch(() => {});
	return doomed;
}
