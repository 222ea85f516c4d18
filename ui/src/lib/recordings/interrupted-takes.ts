import type { Recording } from '$lib/workspace/schemas';

/** A take an earlier run left cut short, its file already repaired by the core. */
export type InterruptedTake = { recordingId: string; filePath: string; recordedAt: string; durationSeconds: number };

export type InterruptedTakesDeps = {
	/** The core's list of cut-short takes in the recordings folder (each is answered only once). */
	recover: () => Promise<InterruptedTake[]>;
	/** Whether the table holds a row of that id, valid or not: such a row is never replaced. */
	exists: (id: string) => boolean;
	set: (row: Omit<Recording, '_v'>) => void;
	now?: () => Date;
	log?: (message: string, detail?: unknown) => void;
};

/**
 * A take cut short by a crash or a kill has its audio on disk but never reached the pipeline, so no
 * recording knows it. Each becomes a recording whose transcription FAILED, which the recordings page
 * offers to try again, dated when its last audio was written. Answers the ids it added.
 *
 * Runs once the stored workspace (and the recordings restored from their markdown files) has loaded,
 * so a take that does have its row is recognised.
 */
export async function recoverInterruptedTakes({
	recover,
	exists,
	set,
	now = () => new Date(),
	log = (m, d) => console.warn(m, d)
}: InterruptedTakesDeps): Promise<string[]> {
	let takes: InterruptedTake[];
	try {
		takes = await recover();
	} catch (error) {
		log('[Recordings] takes cut short by an earlier run could not be looked for:', error);
		return [];
	}
	const added: string[] = [];
	for (const take of takes) {
		if (exists(take.recordingId)) continue;
		const updatedAt = now().toISOString();
		set({
			id: take.recordingId,
			title: '',
			recordedAt: Number.isNaN(Date.parse(take.recordedAt)) ? updatedAt : take.recordedAt,
			updatedAt,
			transcript: '',
			transcriptionStatus: 'FAILED'
		});
		added.push(take.recordingId);
	}
	if (added.length > 0) log('[Recordings] takes cut short by an earlier run, kept as FAILED recordings:', added);
	return added;
}
