import type { NativeBridge } from '$lib/bridge';
import type { DesktopFiles } from '$lib/bridge/desktop-files';
import { joinPath } from '$lib/bridge/desktop-files';
import type { Table } from '$lib/workspace/table';
import type { Recording } from '$lib/workspace/schemas';
import { isPlainLeafName, markdownFileToRecording, recordingToMarkdownFile, type MarkdownFile } from './markdown-file';

export type MaterializerOptions = {
	table: Pick<Table<Recording>, 'get' | 'set' | 'getAllValid' | 'observe'>;
	/** The recordings folder, possibly still to be resolved. */
	dir: string | Promise<string> | (() => Promise<string>);
	/** Settles when the stored workspace has been loaded. */
	whenReady: Promise<unknown>;
	bridge: NativeBridge;
	files: Pick<DesktopFiles, 'readDir' | 'readTextFile'>;
	/** Runs its function as one transaction of the workspace: one change notification for all. */
	batch?: (fn: () => void) => void;
	warn?: (message: string, error: unknown) => void;
	/** Runs a write that follows the table, which nothing waits for; by default at once. */
	later?: (work: () => Promise<void>) => Promise<void>;
};

/**
 * Keeps one `<id>.md` per valid recording in step with the table, and at start restores into the
 * table every recording whose file exists but whose row is missing or invalid. All file work runs
 * in one queue, one step after another, so a later change can never be overtaken by an earlier one.
 */
export function createRecordingMaterializer(options: MaterializerOptions) {
	const { table, bridge, files } = options;
	const warn = options.warn ?? ((m, e) => console.warn(m, e));
	const batch = options.batch ?? ((fn: () => void) => fn());
	// Asked again at every step: a folder that could not be resolved once may resolve later.
	const resolveDir = () => Promise.resolve(typeof options.dir === 'function' ? options.dir() : options.dir);

	let tail: Promise<void> = Promise.resolve();
	const enqueue = (step: () => Promise<void>) => {
		const run = tail.then(step).catch((error) => warn('[recording-materializer] step failed:', error));
		tail = run;
		return run;
	};

	const write = async (directory: string, list: MarkdownFile[]) => {
		if (list.length > 0) await bridge.invoke('write_markdown_files', { directory, files: list });
	};

	const followChanges = async (ids: Set<string>) => {
		const directory = await resolveDir();
		const writes: MarkdownFile[] = [];
		const deletes: string[] = [];
		for (const id of ids) {
			// A row whose id cannot name a file has no file; it is left alone like an invalid row.
			if (!isPlainLeafName(id)) continue;
			const row = table.get(id);
			if (row.error !== null) continue;
			if (row.data === null) deletes.push(`${id}.md`);
			else writes.push(recordingToMarkdownFile(row.data));
		}
		try {
			await write(directory, writes);
			if (deletes.length > 0) await bridge.invoke('delete_files_in_directory', { directory, filenames: deletes });
		} catch (error) {
			warn('[recording-materializer] write failed:', error);
		}
	};

	const hydrate = async () => {
		const directory = await resolveDir();
		try {
			const entries = await files.readDir(directory).catch(() => []);
			const records: ReturnType<typeof markdownFileToRecording>[] = [];
			for (const entry of entries) {
				if (!entry.name.endsWith('.md')) continue;
				try {
					records.push(markdownFileToRecording(await files.readTextFile(joinPath(directory, entry.name))));
				} catch (error) {
					warn(`[recording-materializer] Failed to load ${entry.name}:`, error);
				}
			}
			// Every restored row in one change: one row at a time would have every view of the
			// table sort all its rows again, and this queue write one file per step, for each file.
			batch(() => {
				for (const record of records) {
					if (!record) continue;
					const existing = table.get(record.id);
					if (existing.error === null && existing.data !== null) continue;
					table.set(record);
				}
			});
		} catch (error) {
			warn('[recording-materializer] Hydration failed:', error);
		}
		try {
			await write(
				directory,
				table
					.getAllValid()
					.filter((row) => isPlainLeafName(row.id))
					.map(recordingToMarkdownFile)
			);
		} catch (error) {
			warn('[recording-materializer] write failed:', error);
		}
	};

	// Changes made in one go (a row inserted and at once updated) become one write of each file.
	const later = options.later ?? ((work) => work());
	let pending: Set<string> | null = null;
	const stop = table.observe((ids) => {
		if (pending) {
			for (const id of ids) pending.add(id);
			return;
		}
		pending = new Set(ids);
		queueMicrotask(flushBatch);
	});
	function flushBatch() {
		if (!pending) return;
		const changed = pending;
		pending = null;
		void enqueue(() => later(() => followChanges(changed)));
	}
	const whenFlushed = Promise.resolve(options.whenReady).then(() => enqueue(hydrate));

	let resolveDisposed!: () => void;
	const whenDisposed = new Promise<void>((resolve) => (resolveDisposed = resolve));

	return {
		whenFlushed,
		whenDisposed,
		/** The workspace client waits for the first pass too. */
		whenReady: whenFlushed,
		destroy() {
			stop();
			flushBatch();
			void tail.then(resolveDisposed);
		}
	};
}

export type RecordingMaterializer = ReturnType<typeof createRecordingMaterializer>;
