/** What the trigger needs of a recording row. */
export type StoredTranscript = { id: string; transcript: string };

/**
 * Decides, from the recording rows, when the home history must be read again: when a row that was
 * already there gets a different transcript (the pipeline has stored it and written its markdown
 * file) and when a row goes away (a delete or a clear). A new row changes nothing on disk that the
 * history lists, so inserting one (a recording that starts, or the start-up restore putting back
 * rows whose files are already listed) does not trigger a read.
 */
export class HistoryReloadTrigger {
	#known: Map<string, string> | undefined;

	/** Records the rows as they are now; true when the history should be read again. */
	changed(rows: readonly StoredTranscript[]): boolean {
		const before = this.#known;
		const now = new Map(rows.map((r) => [r.id, r.transcript]));
		this.#known = now;
		if (!before) return false;
		for (const [id, transcript] of before) {
			const current = now.get(id);
			if (current === undefined || current !== transcript) return true;
		}
		return false;
	}
}
