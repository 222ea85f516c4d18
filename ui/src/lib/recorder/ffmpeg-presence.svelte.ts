export const RECHECK_WHILE_MISSING_MS = 5_000;
export const RECHECK_WHILE_PRESENT_MS = 30_000;

type Timers = { set: (fn: () => void, ms: number) => unknown; clear: (handle: unknown) => void };

/**
 * Whether FFmpeg is on this machine, asked again on a cadence: often while it is missing, so the
 * guide notices an installation within seconds, and seldom once it is there.
 */
export class FfmpegPresence {
	installed = $state<boolean | null>(null);
	checking = $state(false);
	#check: () => Promise<boolean>;
	#timers: Timers;
	#timer: unknown = null;
	#generation = 0;
	#running = false;

	constructor(
		check: () => Promise<boolean>,
		timers: Timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h as number) }
	) {
		this.#check = check;
		this.#timers = timers;
	}

	/** Checks now and keeps checking until the returned function is called. */
	start(
		target: Pick<Window, 'addEventListener' | 'removeEventListener'> | null = typeof window !== 'undefined'
			? window
			: null
	): () => void {
		this.#running = true;
		const onFocus = () => void this.recheck();
		target?.addEventListener('focus', onFocus);
		void this.recheck();
		return () => {
			this.#running = false;
			this.#generation++;
			if (this.#timer !== null) this.#timers.clear(this.#timer);
			this.#timer = null;
			target?.removeEventListener('focus', onFocus);
		};
	}

	async recheck(): Promise<void> {
		const generation = ++this.#generation;
		if (this.#timer !== null) this.#timers.clear(this.#timer);
		this.#timer = null;
		this.checking = true;
		let installed = false;
		try {
			installed = await this.#check();
		} catch {
			installed = false;
		}
		// A later check (focus, "Check again") owns the answer and the next timer.
		if (generation !== this.#generation) return;
		this.installed = installed;
		this.checking = false;
		if (!this.#running) return;
		this.#timer = this.#timers.set(
			() => void this.recheck(),
			installed ? RECHECK_WHILE_PRESENT_MS : RECHECK_WHILE_MISSING_MS
		);
	}
}
