import type { HistoryEntry } from '$lib/recordings/history';
import type { Unlisten } from '$lib/bridge';
import type { Result } from '$lib/result/result';

export type HomeStateDeps = {
	load: () => Promise<HistoryEntry[] | null>;
	remove: (id: string) => Promise<void>;
	/** The application's clipboard: it takes text whether or not the page has the focus. */
	copy: (text: string) => Promise<Result<void, unknown>>;
	listen: <T>(event: string, handler: (payload: T) => void) => Promise<Unlisten>;
	toast: { success: (title: string) => void; error: (title: string) => void };
	log?: (message: string, detail?: unknown) => void;
	/** How long the "Pasted" state lasts once a new recording reaches the history. */
	pastedMs?: number;
};

/** The home page's history and pipeline status; it lives as long as the page. */
export class HomeState {
	entries = $state<HistoryEntry[]>([]);
	loaded = $state(false);
	transcribing = $state(false);
	justPasted = $state(false);
	#pastedTimer: ReturnType<typeof setTimeout> | undefined;
	#loads = 0;
	// The newest id of the last successful read; undefined until the first one.
	#newest: { id: string | undefined } | undefined;

	constructor(private readonly deps: HomeStateDeps) {}

	get log() {
		return this.deps.log ?? ((m: string, d?: unknown) => console.info(m, d ?? ''));
	}

	/** Reads the markdown files again; a failed read keeps the list shown before. */
	async reload(): Promise<void> {
		const ticket = ++this.#loads;
		const next = await this.deps.load();
		// A slower, older read must not overwrite a newer one.
		if (ticket !== this.#loads) return;
		if (next) {
			this.entries = next;
			this.#notePasted(next[0]?.id);
		}
		this.loaded = true;
	}

	// "Pasted" means a new recording has arrived in the history, not merely that a pipeline
	// ended: the first read after mounting only records what is there.
	#notePasted(newest: string | undefined): void {
		const before = this.#newest;
		this.#newest = { id: newest };
		if (!before || newest === undefined || newest === before.id) return;
		this.justPasted = true;
		clearTimeout(this.#pastedTimer);
		this.#pastedTimer = setTimeout(() => (this.justPasted = false), this.deps.pastedMs ?? 1500);
	}

	/** Subscribes to the pipeline's window events; answers the unsubscription. */
	follow(): Unlisten {
		const pending = [
			this.deps.listen('voxquill:pipeline-started', () => {
				this.log('[Home] voxquill:pipeline-started');
				this.transcribing = true;
			}),
			this.deps.listen('voxquill:pipeline-complete', () => {
				this.log('[Home] voxquill:pipeline-complete');
				this.transcribing = false;
				void this.reload();
			}),
			this.deps.listen('voxquill:pipeline-error', () => {
				this.log('[Home] voxquill:pipeline-error');
				this.transcribing = false;
			})
		];
		return () => {
			clearTimeout(this.#pastedTimer);
			for (const p of pending)
				void p.then(
					(u) => u(),
					() => {}
				);
		};
	}

	async copy(text: string): Promise<void> {
		let error: unknown;
		try {
			({ error } = await this.deps.copy(text));
		} catch (thrown) {
			error = thrown;
		}
		if (error === null) {
			this.deps.toast.success('Copied to clipboard');
			return;
		}
		this.log('[VoxQuill] Failed to copy history item:', error);
		this.deps.toast.error('Failed to copy');
	}

	async delete(id: string): Promise<void> {
		try {
			await this.deps.remove(id);
			await this.reload();
			this.deps.toast.success('Recording deleted');
		} catch (error) {
			this.log('[VoxQuill] Failed to delete history item:', error);
			this.deps.toast.error('Failed to delete recording');
		}
	}
}
