import type { BlobStore } from './blob-store';

export type RetentionDeps = {
	strategy: () => string;
	maxCount: () => number;
	/** The recording ids, newest first. */
	sortedIds: () => string[];
	blobs: Pick<BlobStore, 'delete'>;
	bulkDelete: (ids: string[]) => Promise<unknown>;
	/**
	 * "Never save": under a limit, keep no recording at all once its result has been delivered.
	 * `settled` tells, for an id and its place in the sorted list, whether that has happened.
	 */
	neverSave?: { enabled: () => boolean; settled: (id: string, index: number) => boolean };
};

/**
 * Keeps only the newest `maxCount` recordings when the user asks for a limit: the audio and
 * markdown files of the older ones go first, then their rows. Nothing is awaited or retried.
 */
export function applyRetention({
	strategy,
	maxCount,
	sortedIds,
	blobs,
	bulkDelete,
	neverSave
}: RetentionDeps): string[] {
	if (strategy() !== 'limit-count') return [];
	const ids = sortedIds();
	let doomed: string[];
	if (neverSave?.enabled()) {
		doomed = ids.filter((id, index) => neverSave.settled(id, index));
	} else {
		const keep = Math.max(0, maxCount());
		doomed = ids.length <= keep ? [] : ids.slice(keep);
	}
	if (doomed.length === 0) return [];
	void blobs.delete(doomed);
	void bulkDelete(doomed).catch(() => {});
	return doomed;
}

export type SettledInput = {
	recording: { transcriptionStatus: string; updatedAt: string };
	/** Whether it is the newest recording, the one a pipeline may still be working on. */
	newest: boolean;
	/** The transformation runs made from this recording. */
	runs: { status: string; startedAt: string }[];
	/** Whether a finished pipeline goes on to transform its transcript. */
	transformationSelected: boolean;
};

/**
 * Whether everything the pipeline does with a recording is over, so that deleting it loses no
 * result. A transcript is delivered before its row is marked done, but a selected transformation
 * still reads the stored transcript afterwards; a failed transcription's audio may still be
 * being written, which only the newest recording can be in the middle of.
 */
export function recordingSettled({ recording, newest, runs, transformationSelected }: SettledInput): boolean {
	if (runs.some((r) => r.status === 'running')) return false;
	switch (recording.transcriptionStatus) {
		case 'FAILED':
			return !newest;
		case 'DONE': {
			if (!newest || !transformationSelected) return true;
			const since = Date.parse(recording.updatedAt);
			return runs.some((r) => Date.parse(r.startedAt) >= since);
		}
		default:
			return false;
	}
}
