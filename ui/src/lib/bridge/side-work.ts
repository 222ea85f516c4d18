/**
 * Calls to the application that nothing on a dictation's way to the cursor waits for: system
 * notifications, the tray, the markdown files, the audio save, analytics, closing the recorder's
 * session. Every native call passes through the application's main thread, so while a dictation
 * is between the key's release and its transcription call (and again while its text is being
 * written at the cursor) it holds this gate, and side work queues behind it instead of in front
 * of the calls that matter. Released, the queue goes out in the order it came.
 *
 * A hold ends when its owner lets go or after `maxHoldMs`, so side work is never stuck behind a
 * step that does not come.
 */
export class SideWork {
	readonly #maxHoldMs: number;
	readonly #setTimer: (run: () => void, ms: number) => unknown;
	readonly #clearTimer: (timer: unknown) => void;
	readonly #holds = new Map<symbol, unknown>();
	#queue: (() => void)[] = [];

	constructor(
		options: {
			maxHoldMs?: number;
			setTimer?: (run: () => void, ms: number) => unknown;
			clearTimer?: (timer: unknown) => void;
		} = {}
	) {
		this.#maxHoldMs = options.maxHoldMs ?? 1500;
		this.#setTimer = options.setTimer ?? ((run, ms) => setTimeout(run, ms));
		this.#clearTimer = options.clearTimer ?? ((t) => clearTimeout(t as ReturnType<typeof setTimeout>));
	}

	get held(): boolean {
		return this.#holds.size > 0;
	}

	/** Holds side work back until the returned function is called (once is enough; more are no-ops). */
	hold(): () => void {
		const token = Symbol('hold');
		const release = () => {
			if (!this.#holds.has(token)) return;
			this.#clearTimer(this.#holds.get(token));
			this.#holds.delete(token);
			if (this.#holds.size === 0) this.#flush();
		};
		this.#holds.set(token, this.#setTimer(release, this.#maxHoldMs));
		return release;
	}

	/** Runs `work` now when nothing holds the gate, else once it opens; resolves with its result. */
	run<T>(work: () => T | Promise<T>): Promise<T> {
		if (!this.held) return invoke(work);
		return new Promise<T>((resolve, reject) => {
			this.#queue.push(() => invoke(work).then(resolve, reject));
		});
	}

	#flush(): void {
		const queue = this.#queue;
		this.#queue = [];
		for (const start of queue) start();
	}
}

const invoke = async <T>(work: () => T | Promise<T>): Promise<T> => work();

/** The gate of this page: one for every window's interface, shared by all its side work. */
export const sideWork = new SideWork();

/**
 * Settles when the bridge reports a call whose command passes `test` as sent. A bridge that cannot
 * report it never settles, so callers race it with something that does; `cancel` stops listening.
 */
export function whenPosted(
	bridge: { onPosted?(listener: (command: string) => void): () => void },
	test: (command: string) => boolean
): { posted: Promise<void>; cancel(): void } {
	let stop: () => void = () => {};
	const posted = new Promise<void>((resolve) => {
		if (!bridge.onPosted) return;
		stop = bridge.onPosted((command) => {
			if (!test(command)) return;
			stop();
			resolve();
		});
	});
	return { posted, cancel: () => stop() };
}
