import type { Recording } from '$lib/workspace/schemas';

export type InterruptedTranscriptionsDeps = {
	rows: () => Recording[];
	update: (id: string, partial: Partial<Recording>) => unknown;
	/** When this interface started: a pipeline started since then has its own, newer rows. */
	startedAt: number;
	log?: (message: string, detail?: unknown) => void;
};

/**
 * A row is TRANSCRIBING only while a pipeline of this window's interface works on it. When the
 * interface starts, none does yet, so a row still in that state was left by a run that ended
 * mid-transcription (a crash, a kill, a reload): it becomes FAILED, which the recordings page
 * offers to transcribe again. Answers the ids it changed.
 *
 * Runs once the stored workspace has loaded; until then no stored row is shown, so the only rows
 * that can be transcribing are those of pipelines started since, recorded after `startedAt`.
 */
export function failInterruptedTranscriptions({
	rows,
	update,
	startedAt,
	log = (m, d) => console.warn(m, d)
}: InterruptedTranscriptionsDeps): string[] {
	const stuck = rows()
		.filter((r) => r.transcriptionStatus === 'TRANSCRIBING' && !(Date.parse(r.recordedAt) >= startedAt))
		.map((r) => r.id);
	for (const id of stuck) update(id, { transcriptionStatus: 'FAILED' });
	if (stuck.length > 0) log('[Recordings] transcriptions interrupted by an earlier run, now FAILED:', stuck);
	return stuck;
}
