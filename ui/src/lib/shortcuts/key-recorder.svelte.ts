/** Recording a shortcut on the settings screens: which keys are held, and the chord they make. */
import { watchKeys, type DocumentLike, type EventSource } from './local-shortcut-manager';
import { eventKey, isSupportedKey } from './keys';

type Listener = (held: readonly string[]) => void;

/** The keys held in this window while a shortcut screen is shown. */
export class PressedKeysTracker {
	#held: string[] = [];
	readonly #listeners = new Set<Listener>();

	constructor(
		private readonly env: {
			window: EventSource;
			document: DocumentLike;
			mac: () => boolean;
			unsupported: (key: string) => void;
		}
	) {}

	get held(): readonly string[] {
		return this.#held;
	}

	subscribe(listener: Listener): () => void {
		this.#listeners.add(listener);
		return () => this.#listeners.delete(listener);
	}

	#set(next: string[]) {
		this.#held = next;
		for (const l of [...this.#listeners]) l(next);
	}

	listen(): () => void {
		return watchKeys(this.env, {
			down: (e) => {
				e.preventDefault();
				const key = eventKey(e.key, this.#held, this.env.mac());
				if (!isSupportedKey(key)) return this.env.unsupported(key);
				if (!this.#held.includes(key)) this.#set([...this.#held, key]);
			},
			up: (e) => {
				const key = e.key.toLowerCase();
				if (isSupportedKey(key) && this.#held.includes(key)) this.#set(this.#held.filter((k) => k !== key));
			},
			end: () => {
				if (this.#held.length) this.#set([]);
			}
		});
	}
}

export const RECORDER_DEBOUNCE_MS = 300;

/**
 * One shortcut field's recorder. A chord is complete once no new key joined it for 300 ms or all
 * its keys are let go; Escape throws it away.
 */
export class KeyRecorder {
	recording = $state(false);
	#collected: string[] = [];
	#timer: ReturnType<typeof setTimeout> | undefined;
	#unsubscribe: (() => void) | null = null;

	constructor(
		private readonly tracker: Pick<PressedKeysTracker, 'subscribe'>,
		private readonly onRecorded: (keys: string[]) => void
	) {}

	start(): void {
		if (this.recording) return;
		this.recording = true;
		this.#collected = [];
		this.#unsubscribe = this.tracker.subscribe((held) => this.#onHeld(held));
	}

	/** Stops without handing anything on. */
	stop(): void {
		this.recording = false;
		clearTimeout(this.#timer);
		this.#unsubscribe?.();
		this.#unsubscribe = null;
		this.#collected = [];
	}

	#finish() {
		const keys = this.#collected;
		this.stop();
		if (keys.length) this.onRecorded(keys);
	}

	#onHeld(held: readonly string[]) {
		if (held.includes('escape')) return this.stop();
		if (held.length === 0 && this.#collected.length) return this.#finish();
		for (const key of held) {
			if (this.#collected.includes(key)) continue;
			this.#collected.push(key);
			clearTimeout(this.#timer);
			this.#timer = setTimeout(() => this.#finish(), RECORDER_DEBOUNCE_MS);
		}
	}
}
