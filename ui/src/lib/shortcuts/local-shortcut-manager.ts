/** Shortcuts matched inside this window while it has the focus. */
import { Ok, type Result } from '$lib/result/result';
import type { KeyState, ShortcutCallback } from './commands';
import { eventKey, isSupportedKey, isTypingInInput } from './keys';

export type KeyEventLike = { key: string; target?: unknown; preventDefault(): void };
export type EventSource = {
	addEventListener(type: string, listener: (event: never) => void): void;
	removeEventListener(type: string, listener: (event: never) => void): void;
};
export type DocumentLike = EventSource & { visibilityState: string; activeElement?: unknown };

export type LocalEntry = {
	id: string;
	keyCombination: readonly string[];
	callback: ShortcutCallback;
	on: readonly KeyState[];
};

/**
 * Watches a window's keys outside text fields, and its blur and hiding (which end every hold).
 * Answers the function that stops watching; stopping also counts as an end.
 */
export function watchKeys(
	env: { window: EventSource; document: DocumentLike },
	on: { down(e: KeyEventLike): void; up(e: KeyEventLike): void; end(): void }
): () => void {
	const { window: win, document: doc } = env;
	const typing = (e: KeyEventLike) => isTypingInInput((e.target ?? doc.activeElement) as never);
	const down = (e: KeyEventLike) => void (typing(e) || on.down(e));
	const up = (e: KeyEventLike) => void (typing(e) || on.up(e));
	const end = () => on.end();
	const visibility = () => void (doc.visibilityState === 'hidden' && on.end());
	win.addEventListener('keydown', down);
	win.addEventListener('keyup', up);
	win.addEventListener('blur', end);
	doc.addEventListener('visibilitychange', visibility);
	return () => {
		win.removeEventListener('keydown', down);
		win.removeEventListener('keyup', up);
		win.removeEventListener('blur', end);
		doc.removeEventListener('visibilitychange', visibility);
		on.end();
	};
}

/** Reserved for a registry that can fail; the in-memory one never does. */
export type LocalShortcutError =
	| { name: 'RegisterFailed'; message: string; cause: unknown }
	| { name: 'UnregisterFailed'; message: string; cause: unknown }
	| { name: 'UnregisterAllFailed'; message: string; cause: unknown };

const MODIFIERS = ['meta', 'control', 'alt', 'shift'];

/** Same keys, order free: the held keys never repeat, so equal length and containment suffice. */
const arraysMatch = (combination: readonly string[], held: readonly string[]) =>
	combination.length === held.length && held.every((k) => combination.includes(k));

export class LocalShortcutManagerLive {
	readonly #registry = new Map<string, LocalEntry>();
	#held: string[] = [];
	readonly #fired = new Set<string>();
	#suspended = 0;

	constructor(private readonly env: { window: EventSource; document: DocumentLike; mac: () => boolean }) {}

	register(entry: LocalEntry): Result<void, LocalShortcutError> {
		this.#registry.set(entry.id, { ...entry, keyCombination: [...entry.keyCombination] });
		return Ok(undefined);
	}

	unregister(id: string): Result<void, LocalShortcutError> {
		this.#registry.delete(id);
		return Ok(undefined);
	}

	unregisterAll(): Result<void, LocalShortcutError> {
		this.#registry.clear();
		return Ok(undefined);
	}

	/** The combination registered for a command, for the screens and tests. */
	combinationOf(id: string): readonly string[] | undefined {
		return this.#registry.get(id)?.keyCombination;
	}

	/**
	 * Matches nothing until the answered function is called: while a shortcut is being recorded,
	 * its keys must not also run the commands they are bound to now.
	 */
	suspend(): () => void {
		this.#suspended++;
		this.#held = [];
		this.#fired.clear();
		let resumed = false;
		return () => {
			if (!resumed) this.#suspended--;
			resumed = true;
		};
	}

	/** Starts watching this window's keys; answers the function that stops it. */
	listen(): () => void {
		const down = (e: KeyEventLike) => {
			if (this.#suspended) return;
			const key = eventKey(e.key, this.#held, this.env.mac());
			if (!isSupportedKey(key)) return;
			if (!this.#held.includes(key)) this.#held.push(key);
			for (const entry of this.#matching()) {
				e.preventDefault();
				if (this.#fired.has(entry.id) || !entry.on.includes('Pressed')) continue;
				this.#fired.add(entry.id);
				entry.callback('Pressed');
			}
		};
		const up = (e: KeyEventLike) => {
			if (this.#suspended) return;
			const key = e.key.toLowerCase();
			if (!isSupportedKey(key)) return;
			// Letting go of a modifier ends the chord: nothing it started is "released" by it.
			if (MODIFIERS.includes(key)) {
				this.#held = this.#held.filter((k) => MODIFIERS.includes(k));
				this.#fired.clear();
			}
			for (const entry of this.#matching()) {
				if (!this.#fired.has(entry.id) || !entry.on.includes('Released')) continue;
				e.preventDefault();
				entry.callback('Released');
				this.#fired.delete(entry.id);
			}
			this.#held = this.#held.filter((k) => k !== key);
			if (this.#held.length === 0) this.#fired.clear();
		};
		const end = () => {
			this.#held = [];
			this.#fired.clear();
		};
		return watchKeys(this.env, { down, up, end });
	}

	#matching(): LocalEntry[] {
		return [...this.#registry.values()].filter((e) => arraysMatch(e.keyCombination, this.#held));
	}
}
