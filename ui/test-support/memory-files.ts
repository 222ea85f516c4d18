import type { DesktopFiles, DirEntry } from '$lib/bridge/desktop-files';

/** An in-memory file tree for tests: paths are keys; a folder exists once made or written into. */
export class MemoryFiles implements DesktopFiles {
	readonly files = new Map<string, Uint8Array>();
	readonly dirs = new Set<string>();
	/** Operations that should fail, by name ("remove", "readDir", ...). */
	readonly failing = new Set<keyof DesktopFiles>();
	appData = '/data/app';

	#check(op: keyof DesktopFiles) {
		if (this.failing.has(op)) throw new Error(`${op} failed`);
	}
	put(path: string, content: string | Uint8Array): this {
		this.files.set(path, typeof content === 'string' ? new TextEncoder().encode(content) : content);
		this.dirs.add(path.slice(0, path.lastIndexOf('/')));
		return this;
	}
	text(path: string): string | undefined {
		const bytes = this.files.get(path);
		return bytes && new TextDecoder().decode(bytes);
	}
	async readDir(path: string): Promise<DirEntry[]> {
		this.#check('readDir');
		const prefix = `${path}/`;
		const names = [...this.files.keys()].filter((p) => p.startsWith(prefix) && !p.slice(prefix.length).includes('/'));
		if (!this.dirs.has(path)) throw new Error(`No such directory: ${path}`);
		return names.map((p) => ({ name: p.slice(prefix.length), isFile: true, isDirectory: false, isSymlink: false }));
	}
	async readTextFile(path: string) {
		this.#check('readTextFile');
		const t = this.text(path);
		if (t === undefined) throw new Error(`No such file: ${path}`);
		return t;
	}
	async readFile(path: string) {
		this.#check('readFile');
		const bytes = this.files.get(path);
		if (!bytes) throw new Error(`No such file: ${path}`);
		return bytes;
	}
	async writeFile(path: string, bytes: Uint8Array) {
		this.#check('writeFile');
		this.put(path, bytes);
	}
	async mkdir(path: string) {
		this.#check('mkdir');
		this.dirs.add(path);
	}
	async exists(path: string) {
		this.#check('exists');
		return this.files.has(path) || this.dirs.has(path);
	}
	async size(path: string) {
		this.#check('size');
		const bytes = this.files.get(path);
		if (!bytes) throw new Error(`No such file: ${path}`);
		return bytes.length;
	}
	async remove(path: string) {
		this.#check('remove');
		if (!this.files.delete(path)) throw new Error(`No such file: ${path}`);
	}
	async appDataDir() {
		return this.appData;
	}
}
