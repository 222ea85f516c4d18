import yaml from 'js-yaml';
import type { NativeBridge } from '$lib/bridge';
import { joinPath, type DesktopFiles } from '$lib/recorder/desktop-files';
import { isPlainLeafName, splitMarkdownFile } from './markdown-file';

export type HistoryEntry = { id: string; transcript: string; recordedAt: string };

/**
 * One history entry from a markdown file, or null. The front matter is read as YAML, so an id the
 * writer had to quote (one beginning with a hyphen) comes back as the id itself.
 */
export function historyEntryFromMarkdown(text: string): HistoryEntry | null {
	const parts = splitMarkdownFile(text);
	if (!parts) return null;
	const transcript = parts.body.trim();
	if (!transcript) return null;
	let fields: unknown;
	try {
		fields = yaml.load(parts.frontMatter);
	} catch {
		return null;
	}
	if (typeof fields !== 'object' || fields === null) return null;
	const { id, recordedAt } = fields as Record<string, unknown>;
	const at = recordedAt instanceof Date ? recordedAt.toISOString() : recordedAt;
	if (!isPlainLeafName(id) || typeof at !== 'string' || at === '') return null;
	return { id, transcript, recordedAt: at };
}

export type HistoryDeps = {
	files: Pick<DesktopFiles, 'readDir' | 'readTextFile'>;
	dir: () => Promise<string>;
	log?: (message: string, detail: unknown) => void;
};

/** The home page's history, read straight from the markdown files, newest first. */
export async function loadHistory({ files, dir, log = (m, d) => console.info(m, d) }: HistoryDeps): Promise<HistoryEntry[] | null> {
	try {
		const directory = await dir();
		const names = (await files.readDir(directory)).map((e) => e.name).filter((n) => n.endsWith('.md'));
		const texts = await Promise.all(
			names.map((name) => files.readTextFile(joinPath(directory, name)).catch(() => null))
		);
		const entries = texts.flatMap((t) => {
			const entry = t === null ? null : historyEntryFromMarkdown(t);
			return entry ? [entry] : [];
		});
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
export async function deleteHistoryEntry({ bridge, files, dir, deleteRow, deleteFiles }: DeleteHistoryDeps, id: string): Promise<void> {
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
