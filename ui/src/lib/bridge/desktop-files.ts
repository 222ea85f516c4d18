import { bridge, type DirEntry, type NativeBridge } from '$lib/bridge';
import { convertFileSrc } from '$lib/bridge';

export type { DirEntry } from '$lib/bridge';

/**
 * The file operations the recorders and the recordings store need, over the native file and path
 * plugins. Bulk bytes are read through the program's local-file scheme rather than the plugin's
 * JSON channel, which would carry them as base64.
 */
export interface DesktopFiles {
	readDir(path: string): Promise<DirEntry[]>;
	readTextFile(path: string): Promise<string>;
	readFile(path: string): Promise<Uint8Array>;
	writeFile(path: string, bytes: Uint8Array): Promise<void>;
	/** Creates the folder and its missing parents. */
	mkdir(path: string): Promise<void>;
	exists(path: string): Promise<boolean>;
	/** The size in bytes of the file at `path`. */
	size(path: string): Promise<number>;
	remove(path: string): Promise<void>;
	appDataDir(): Promise<string>;
}

// The path plugin's code for the application data folder.
const APP_DATA_DIRECTORY = 14;

/** Joins POSIX path parts; the program runs on systems whose separator is "/". */
export function joinPath(...parts: string[]): string {
	const kept = parts.filter((p) => p !== '');
	if (kept.length === 0) return '';
	const joined = kept.map((p, i) => (i === 0 ? p.replace(/\/+$/, '') || '/' : p.replace(/^\/+|\/+$/g, ''))).join('/');
	return joined.replace(/\/{2,}/g, '/');
}

export function extensionOf(path: string): string {
	const name = path.slice(path.lastIndexOf('/') + 1);
	const dot = name.lastIndexOf('.');
	return dot > 0 ? name.slice(dot + 1).toLowerCase() : '';
}

export function createDesktopFiles(
	b: NativeBridge = bridge(),
	fetchFile: (path: string) => Promise<Response> = (path) => fetch(convertFileSrc(path))
): DesktopFiles {
	return {
		readDir: (path) => b.invoke('plugin:fs|read_dir', { path }),
		readTextFile: (path) => b.invoke('plugin:fs|read_text_file', { path }),
		async readFile(path) {
			const response = await fetchFile(path);
			if (!response.ok) throw new Error(`${path}: the local-file scheme answered ${response.status}`);
			return new Uint8Array(await response.arrayBuffer());
		},
		async writeFile(path, data) {
			await b.invoke('plugin:fs|write_file', { path, data });
		},
		async mkdir(path) {
			await b.invoke('plugin:fs|mkdir', { path, options: { recursive: true } });
		},
		exists: (path) => b.invoke('plugin:fs|exists', { path }),
		async size(path) {
			return (await b.invoke('plugin:fs|stat', { path })).size;
		},
		async remove(path) {
			await b.invoke('plugin:fs|remove', { path });
		},
		appDataDir: () => b.invoke('plugin:path|resolve_directory', { directory: APP_DATA_DIRECTORY })
	};
}
