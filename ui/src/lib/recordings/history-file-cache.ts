import type { DirEntry } from '$lib/bridge/desktop-files';

// A file's time has the granularity of the system's clock tick: one written twice within a tick,
// with the same length, keeps its size and time. A file listed within this long of its last
// change is read again next time rather than trusted.
const SETTLE_MS = 1000;

type Kept<T> = { size: number; mtime: number; entry: T | null; settled: boolean };

/**
 * What the history last read from each markdown file, under the size and modification time the
 * folder listing gave for it, so a reload reads only the files that are new or have changed. A
 * listing without those two (a reader that does not give them) reads every file.
 */
export class HistoryFileCache<T> {
	#directory: string | undefined;
	#kept = new Map<string, Kept<T>>();

	/** Starts a reload of `directory` listed as `entries`: forgets the files no longer listed. */
	begin(directory: string, entries: readonly DirEntry[]): void {
		if (directory !== this.#directory) {
			this.#kept.clear();
			this.#directory = directory;
		}
		const listed = new Set(entries.map((e) => e.name));
		for (const name of this.#kept.keys()) if (!listed.has(name)) this.#kept.delete(name);
	}

	/** The entry read before from this file, when the listing shows it unchanged since. */
	lookup(file: DirEntry): { entry: T | null } | undefined {
		const kept = this.#kept.get(file.name);
		if (!kept || !kept.settled || kept.size !== file.size || kept.mtime !== file.mtime) return undefined;
		return { entry: kept.entry };
	}

	/**
	 * Keeps what was read from `file` (null when it lists nothing); `listedAt` is the clock just
	 * before the folder was listed.
	 */
	keep(file: DirEntry, entry: T | null, listedAt: number): void {
		if (typeof file.size !== 'number' || typeof file.mtime !== 'number') return;
		const settled = listedAt - file.mtime >= SETTLE_MS;
		this.#kept.set(file.name, { size: file.size, mtime: file.mtime, entry, settled });
	}
}
