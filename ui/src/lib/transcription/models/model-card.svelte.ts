import type { DownloadProgress, NativeBridge } from '$lib/bridge';
import { joinPath } from '$lib/bridge/desktop-files';
import { extractErrorMessage } from '$lib/result/errors';
import {
	isModelFileSizeValid,
	wholeMegabytes,
	type DirectoryModel,
	type ModelEntry,
	type ModelFile
} from '$lib/transcription/model-catalogue';

export type CardState =
	{ kind: 'not-downloaded' } | { kind: 'downloading'; progress: number } | { kind: 'ready' } | { kind: 'active' };

/** The window's own toasts (not notifications), as svelte-sonner's `toast` offers them. */
export type CardToasts = {
	success(title: string): unknown;
	error(title: string, options?: { description?: string }): unknown;
};

export type ModelCardDeps = {
	bridge: Pick<NativeBridge, 'invoke' | 'listen'>;
	/** The engine's model-path device setting. */
	modelPath: { get(): string; set(path: string): void };
	toast: CardToasts;
	log?: (message: string, ...details: unknown[]) => void;
	/** Seven base-36 characters naming one file's progress events. */
	eventSuffix?: () => string;
};

// The path plugin's code for the application data folder.
const APP_DATA_DIRECTORY = 14;

const randomSuffix = () => Array.from(crypto.getRandomValues(new Uint8Array(7)), (b) => (b % 36).toString(36)).join('');

/**
 * One catalogue entry on screen: where it lives on disk, whether it is complete and active, and
 * its download, activation and deletion. Only "downloading" is held here; the other states are
 * read again from the disk and the setting at every refresh.
 */
export class ModelCard {
	state = $state<CardState>({ kind: 'not-downloaded' });
	readonly #entry: ModelEntry;
	readonly #deps: ModelCardDeps;
	readonly #log: (message: string, ...details: unknown[]) => void;

	constructor(entry: ModelEntry, deps: ModelCardDeps) {
		this.#entry = entry;
		this.#deps = deps;
		this.#log = deps.log ?? ((message, ...details) => console.warn(message, ...details));
	}

	get entry(): ModelEntry {
		return this.#entry;
	}

	/** The entry's file (Whisper) or folder (Parakeet, Moonshine) in the data folder; its parent is made. */
	async targetPath(): Promise<string> {
		const appData = await this.#deps.bridge.invoke('plugin:path|resolve_directory', { directory: APP_DATA_DIRECTORY });
		const engineFolder = this.#entry.engine === 'whispercpp' ? 'whisper' : this.#entry.engine;
		const parent = joinPath(appData, 'models', engineFolder);
		await this.#deps.bridge.invoke('plugin:fs|mkdir', { path: parent, options: { recursive: true } });
		return joinPath(
			parent,
			this.#entry.engine === 'whispercpp' ? this.#entry.file.filename : this.#entry.directoryName
		);
	}

	async #fileComplete(path: string, expected: number, label: string): Promise<boolean> {
		if (!(await this.#deps.bridge.invoke('plugin:fs|exists', { path }))) return false;
		const { size } = await this.#deps.bridge.invoke('plugin:fs|stat', { path });
		if (isModelFileSizeValid(size, expected)) return true;
		this.#log(`${label} appears corrupted: ${wholeMegabytes(size)}MB, expected ~${wholeMegabytes(expected)}MB`);
		return false;
	}

	async #isComplete(target: string): Promise<boolean> {
		const entry = this.#entry;
		if (entry.engine === 'whispercpp') return this.#fileComplete(target, entry.sizeBytes, 'Model file');
		if (!(await this.#deps.bridge.invoke('plugin:fs|exists', { path: target }))) return false;
		if (!(await this.#deps.bridge.invoke('plugin:fs|stat', { path: target })).isDirectory) return false;
		for (const file of entry.files) {
			if (
				!(await this.#fileComplete(
					joinPath(target, file.filename),
					file.sizeBytes,
					`${entry.engine} file "${file.filename}"`
				))
			)
				return false;
		}
		return true;
	}

	async #diskState(): Promise<CardState> {
		try {
			const target = await this.targetPath();
			if (!(await this.#isComplete(target))) return { kind: 'not-downloaded' };
			return { kind: this.#deps.modelPath.get() === target ? 'active' : 'ready' };
		} catch (error) {
			this.#log('Model check failed:', error);
			return { kind: 'not-downloaded' };
		}
	}

	/** Reads the state again; a running download keeps its own. */
	async refresh(): Promise<void> {
		const next = await this.#diskState();
		if (this.state.kind !== 'downloading') this.state = next;
	}

	/** One file, reporting its own progress (0 to 100) while it arrives. */
	async #fetch(url: string, filePath: string, onProgress: (percent: number) => void): Promise<void> {
		const eventId = `download-progress-${(this.#deps.eventSuffix ?? randomSuffix)()}`;
		const unlisten = await this.#deps.bridge.listen<DownloadProgress>(eventId, (p) => onProgress(p.progress));
		try {
			await this.#deps.bridge.invoke('download_model_file', { url, filePath, eventId });
		} finally {
			unlisten();
		}
	}

	async #fetchFolder(entry: DirectoryModel, target: string): Promise<void> {
		await this.#deps.bridge.invoke('plugin:fs|mkdir', { path: target, options: { recursive: true } });
		let fetched = 0;
		// Weighted by size, so the large encoder moves the bar as much as it takes time.
		const progressOf = (file: ModelFile, percent: number) =>
			Math.round(((fetched + (file.sizeBytes * percent) / 100) / entry.sizeBytes) * 100);
		for (const file of entry.files) {
			await this.#fetch(file.url, joinPath(target, file.filename), (percent) => {
				this.state = { kind: 'downloading', progress: progressOf(file, percent) };
			});
			fetched += file.sizeBytes;
		}
	}

	async download(): Promise<void> {
		if (this.state.kind === 'downloading') return;
		this.state = { kind: 'downloading', progress: 0 };
		try {
			const before = await this.#diskState();
			const target = await this.targetPath();
			if (before.kind === 'ready' || before.kind === 'active') {
				if (before.kind === 'ready') this.#deps.modelPath.set(target);
				this.state = { kind: 'active' };
				this.#deps.toast.success('Model already downloaded and activated');
				return;
			}
			const entry = this.#entry;
			if (entry.engine === 'whispercpp')
				await this.#fetch(entry.file.url, target, (percent) => {
					this.state = { kind: 'downloading', progress: Math.round(percent) };
				});
			else await this.#fetchFolder(entry, target);
			this.#deps.modelPath.set(target);
			this.state = { kind: 'active' };
			this.#deps.toast.success('Model downloaded and activated successfully');
		} catch (error) {
			this.#log('Download failed:', error);
			this.#deps.toast.error('Failed to download model', { description: extractErrorMessage(error) });
			this.state = { kind: 'not-downloaded' };
		}
	}

	async activate(): Promise<void> {
		try {
			this.#deps.modelPath.set(await this.targetPath());
			this.state = { kind: 'active' };
			this.#deps.toast.success('Model activated');
		} catch (error) {
			this.#deps.toast.error('Failed to activate model', { description: extractErrorMessage(error) });
		}
	}

	async delete(): Promise<void> {
		try {
			const target = await this.targetPath();
			const { bridge } = this.#deps;
			if (await bridge.invoke('plugin:fs|exists', { path: target }))
				await bridge.invoke('plugin:fs|remove', {
					path: target,
					options: { recursive: this.#entry.engine !== 'whispercpp' }
				});
			if (this.#deps.modelPath.get() === target) this.#deps.modelPath.set('');
			this.state = { kind: 'not-downloaded' };
			this.#deps.toast.success('Model deleted');
		} catch (error) {
			this.#deps.toast.error('Failed to delete model', { description: extractErrorMessage(error) });
		}
	}
}
