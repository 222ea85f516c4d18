/** The part of an AudioContext that the cues use. */
export type CueContext = Pick<BaseAudioContext, 'state' | 'destination' | 'createBufferSource' | 'decodeAudioData'> & {
	resume(): Promise<void>;
	suspend(): Promise<void>;
};

export type CueOutputDeps = {
	createContext?: () => CueContext;
	/** The clip's bytes (the interface's own asset, or a data URL). */
	fetchBytes?: (src: string) => Promise<ArrayBuffer>;
	/** How long the output stays open after the last cue has been handed to it. */
	idleMs?: number;
};

/** How long the output stays open after a cue: past the sound server's latency, and long enough
 * that the stop cue of a short take finds it still open. */
export const IDLE_MS = 4000;

async function clipBytes(src: string): Promise<ArrayBuffer> {
	// A data URL is decoded here rather than fetched: the page's content policy need not allow it.
	const inline = /^data:[^,]*;base64,(.*)$/s.exec(src);
	if (inline) return Uint8Array.from(atob(inline[1]), (c) => c.charCodeAt(0)).buffer;
	const response = await fetch(src);
	if (!response.ok) throw new Error(`Failed to load ${src}: HTTP ${response.status}`);
	return response.arrayBuffer();
}

/**
 * Plays the cues through one audio context, each clip decoded once. A media element per cue cannot
 * be relied on here: every play restarts the element's own pipeline, whose sink drops whatever is
 * late when it starts, and a busy web process (a take starting: toasts, the overlay) is late by
 * more than a whole cue, so start and stop cues were cut short or never sounded. The context's
 * output runs on, and a cue handed to it starts at its next render quantum.
 *
 * A running context costs the web process about a tenth of a core, so it is suspended once the
 * cues have been quiet for `idleMs`, and resumed (tens of milliseconds) by the next cue.
 */
export function cueOutput({
	createContext = () => new AudioContext({ latencyHint: 'interactive' }),
	fetchBytes = clipBytes,
	idleMs = IDLE_MS
}: CueOutputDeps = {}) {
	let context: CueContext | null = null;
	const clips = new Map<string, Promise<AudioBuffer>>();
	// The clips whose decoding has finished, for a cue that must start without waiting a turn.
	const ready = new Map<string, AudioBuffer>();
	let playing = 0;
	let idle: ReturnType<typeof setTimeout> | undefined;

	const contextNow = () => (context ??= createContext());
	const decoded = (src: string) => {
		let clip = clips.get(src);
		if (!clip) {
			clip = fetchBytes(src)
				.then((bytes) => contextNow().decodeAudioData(bytes))
				.then((buffer) => (ready.set(src, buffer), buffer));
			// A clip that failed is tried again at its next play rather than remembered.
			clip.catch(() => clips.delete(src));
			clips.set(src, clip);
		}
		return clip;
	};
	const start = (ctx: CueContext, buffer: AudioBuffer) => {
		clearTimeout(idle);
		const source = ctx.createBufferSource();
		source.buffer = buffer;
		source.connect(ctx.destination);
		playing++;
		source.addEventListener(
			'ended',
			() => {
				playing--;
				source.disconnect();
				if (playing === 0) suspendWhenQuiet();
			},
			{ once: true }
		);
		source.start();
	};
	const suspendWhenQuiet = () => {
		clearTimeout(idle);
		idle = setTimeout(() => {
			if (playing === 0 && context?.state === 'running') void context.suspend().catch(() => {});
		}, idleMs);
	};

	return {
		/** Decodes clips ahead of their first play, leaving the output suspended. */
		async prepare(srcs: string[]): Promise<void> {
			await Promise.all(srcs.map(decoded));
			if (playing === 0 && context?.state === 'running') await context.suspend().catch(() => {});
		},

		/**
		 * Opens the output ahead of a cue that is about to come (a take starting), so that the cue does
		 * not wait for the output to resume; it goes quiet again after `idleMs` if no cue comes.
		 */
		wake(): void {
			const ctx = contextNow();
			if (ctx.state !== 'running') void ctx.resume().catch(() => {});
			if (playing === 0) suspendWhenQuiet();
		},

		/**
		 * Settles once the cue has been handed to the running output. A decoded clip on a running
		 * output is handed over before this returns, ahead of whatever the page has queued meanwhile
		 * (a take's start releases its held toasts right after its cue).
		 */
		play(src: string): Promise<void> {
			const buffer = ready.get(src);
			if (buffer && context?.state === 'running') {
				try {
					start(context, buffer);
					return Promise.resolve();
				} catch (error) {
					return Promise.reject(error);
				}
			}
			return (async () => {
				const decodedClip = await decoded(src);
				const ctx = contextNow();
				clearTimeout(idle);
				if (ctx.state !== 'running') await ctx.resume();
				// A context that cannot run (the autoplay policy) would swallow the cue without a word.
				if (ctx.state !== 'running') throw new Error(`The audio output is ${ctx.state}`);
				start(ctx, decodedClip);
			})();
		}
	};
}

export type CueOutput = ReturnType<typeof cueOutput>;
