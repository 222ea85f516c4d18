import { extractErrorMessage } from '$lib/result/errors';
import { Err, type Result } from '$lib/result/result';

/** How often the transform-clipboard window reads the clipboard while it lives. */
export const POLL_MS = 1000;

export type ClipboardReading = { kind: 'text'; text: string } | { kind: 'empty' } | { kind: 'failed'; error: unknown };

export type ClipboardPollHandlers = {
	/** Every reading, for the text box. */
	onReading(reading: ClipboardReading): void;
	/** Text that is not blank, first read or changed since the last report: open the picker. */
	onNewText(text: string): void;
	/** Blank or no text, reported once until the reading changes. */
	onEmpty(): void;
	/** A failed read, reported once until the reading changes. */
	onFailure(error: unknown): void;
};

const blank = (text: string | null): text is null => text === null || text.trim() === '';

function classify(result: Result<string | null, unknown>): ClipboardReading {
	if (result.error !== null) return { kind: 'failed', error: result.error };
	return blank(result.data) ? { kind: 'empty' } : { kind: 'text', text: result.data };
}

// Two readings count as the same report when they would tell the user the same thing.
function signature(r: ClipboardReading): string {
	if (r.kind === 'text') return `text:${r.text}`;
	if (r.kind === 'failed') return `failed:${extractErrorMessage(r.error)}`;
	return 'empty';
}

/**
 * Reads the clipboard every second and reports only changes: an empty clipboard or a failing
 * read says so once, not at every tick, and the same text does not reopen the picker.
 * `rearm` forgets the last report, so the next reading is reported even when unchanged (the
 * window was shown again and the user is to hear about it again).
 */
export class ClipboardPoll {
	#last: string | null = null;
	#timer: ReturnType<typeof setInterval> | undefined;
	#busy = false;

	constructor(
		private readonly read: () => Promise<Result<string | null, unknown>>,
		private readonly handlers: ClipboardPollHandlers,
		private readonly interval = POLL_MS
	) {}

	start(): () => void {
		void this.tick();
		this.#timer = setInterval(() => void this.tick(), this.interval);
		return () => clearInterval(this.#timer);
	}

	rearm(): void {
		this.#last = null;
	}

	/** One reading; a tick that arrives while the previous read still runs is skipped. */
	async tick(): Promise<void> {
		if (this.#busy) return;
		this.#busy = true;
		try {
			const reading = classify(await this.read().catch((error: unknown) => Err(error)));
			this.handlers.onReading(reading);
			const sig = signature(reading);
			if (sig === this.#last) return;
			this.#last = sig;
			if (reading.kind === 'text') this.handlers.onNewText(reading.text);
			else if (reading.kind === 'empty') this.handlers.onEmpty();
			else this.handlers.onFailure(reading.error);
		} finally {
			this.#busy = false;
		}
	}
}
