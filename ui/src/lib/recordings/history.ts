import type { NativeBridge } from '$lib/bridge';
import { joinPath, type DesktopFiles } from '$lib/bridge/desktop-files';
import { HistoryFileCache } from './history-file-cache';
import { isPlainLeafName, splitMarkdownFile } from './markdown-file';

export type HistoryEntry = { id: string; transcript: string; recordedAt: string };

/** The rest of the first front-matter line that begins with "id:", trimmed. */
function idLine(frontMatter: string): string | null {
	const line = frontMatter.split('\n').find((l) => l.startsWith('id:'));
	return line === undefined ? null : line.slice(3).trim();
}

// The writer quotes an id that would read as something else (one beginning with a hyphen) in
// single quotes, doubling quotes inside; the entry gets the id itself back so deleting it finds
// its row and its file.
const unquoted = (text: string) =>
	text.length >= 2 && text.startsWith("'") && text.endsWith("'") ? text.slice(1, -1).replaceAll("''", "'") : text;

/**
 * One history entry from a markdown file, or null. The list needs only three things, so the front
 * matter is not parsed as a whole: the id line, the single-quoted recordedAt line the writer
 * always produces, and a body with text in it. A file missing any of them is not listed.
 */
export function historyEntryFromMarkdown(text: string): HistoryEntry | null {
	const parts = splitMarkdownFile(text);
	if (!parts) return null;
	const transcript = parts.body.trim();
	if (!transcript) return null;
	const rawId = idLine(parts.frontMatter);
	const recordedAt = /^recordedAt: '(.*)'$/m.exec(parts.frontMatter)?.[1];
	if (!rawId || recordedAt === undefined) return null;
	const id = unquoted(rawId);
	// The id names the file a delete removes: one that cannot name a file is not listed.
	if (!isPlainLeafName(id)) return null;
	return { id, transcript, recordedAt };
}

export type HistoryDeps = {
	files: Pick<DesktopFiles, 'readDir' | 'readTextFile'>;
	dir: () => Promise<string>;
	/** What earlier loads read: only new and changed files are read again. */
	cache?: HistoryFileCache<HistoryEntry>;
	now?: () => number;
	log?: (message: string, detail: unknown) => void;
};

/** The home page's history, read straight from the markdown files, newest first. */
export async function loadHistory({
	files,
	dir,
	cache = new HistoryFileCache<HistoryEntry>(),
	now = Date.now,
	log = (m, d) => console.info(m, d)
}: HistoryDeps): Promise<HistoryEntry[] | null> {
	try {
		const directory = await dir();
		const listedAt = now();
		const listed = (await files.readDir(directory)).filter((e) => e.name.endsWith('.md'));
		cache.begin(directory, listed);
		const found = await Promise.all(
			listed.map(async (file) => {
				const kept = cache.lookup(file);
				if (kept) return kept.entry;
				const text = await files.readTextFile(joinPath(directory, file.name)).catch(() => null);
				// A file that could not be read is tried again next time.
				if (text === null) return null;
				const entry = historyEntryFromMarkdown(text);
				cache.keep(file, entry, listedAt);
				return entry;
			})
		);
		const entries = found.filter((e): e is HistoryEntry => e !== null);
		entries.sort((a, b) => Date.parse(b.recordedAt) - Date.parse(a.recordedAt));
		log('[VoxQuill] fs recordings loaded:', entries.length);
		return entries;
	} catch (error) {
		log('[VoxQuill] fs recordings load failed:', error);
		return null;
	}
}

export type DeleteHistoryDeps = {
	bridge: NativeBridge;
	files: Pick<DesktopFiles, 'readDir'>;
	dir: () => Promise<string>;
	deleteRow: (id: string) => void;
	/** Removes every file of the recording: its audio, and its markdown file again. */
	deleteFiles: (id: string) => Promise<{ error: unknown }>;
};

/** Removes one entry: its row, its markdown file and its audio. */
export async function deleteHistoryEntry(
	{ bridge, files, dir, deleteRow, deleteFiles }: DeleteHistoryDeps,
	id: string
): Promise<void> {
	const directory = await dir();
	const removeFiles = async () => {
		const removed = await deleteFiles(id);
		if (removed.error) throw removed.error;
	};
	try {
		deleteRow(id);
		await bridge.invoke('delete_files_in_directory', { directory, filenames: [`${id}.md`] });
		await removeFiles();
	} catch {
		const match = (await files.readDir(directory)).find((e) => e.name.includes(id) && e.name.endsWith('.md'));
		if (match) await bridge.invoke('delete_files_in_directory', { directory, filenames: [match.name] });
		deleteRow(id);
		await removeFiles();
	}
}
