import type { DecodedAudio, Pcm } from './take-track';

/** Stops a stretch that was handed to the output (nothing if it has already sounded). */
export type Stop = () => void;

/** Where a player's samples sound: an audio context, with its clock. */
export interface AudioOutput {
	/** The output's clock in seconds; it may stand still while the output is suspended. */
	readonly currentTime: number;
	/** Sounds `pcm` with its first sample at clock time `at`; what lies before the clock's now is skipped. */
	play(pcm: Pcm, at: number): Stop;
	decode(bytes: ArrayBuffer): Promise<DecodedAudio>;
	resume(): void;
	/** This player needs no sound until `resume`: the clock and the audio thread's work stop unless another plays. */
	suspend(): void;
	close(): void;
}

/** The part of a web audio context the page's output uses. */
export type OutputContext = Pick<
	BaseAudioContext,
	'currentTime' | 'createBuffer' | 'createBufferSource' | 'destination' | 'decodeAudioData'
> & {
	resume(): Promise<void>;
	suspend(): Promise<void>;
	close(): Promise<void>;
};

/**
 * The page's one audio context, shared by every player shown. A context started in the page
 * while others stand suspended beside it took seconds, under load, before its clock ran on past
 * its first tenth of a second (and the first context of a page loads the web view's media stack,
 * half a second), so the players do not make one each: the page makes one once a player is shown
 * and it has painted, keeps it suspended while nothing plays, and closes it when the last player
 * goes. Each player sounds through an output of its own over it (`output`); the context runs
 * while any of them is resumed, and is suspended once none has played for `IDLE_SUSPEND_MS`: each
 * resume opens the sound server's stream again, and its clock then stands still for up to a
 * second or more before it runs, so plays that follow one another keep the stream open.
 */
export class SharedAudio {
	readonly #make: () => OutputContext;
	readonly #timers: IdleTimers;
	#context: OutputContext | null = null;
	#holders = 0;
	readonly #running = new Set<object>();
	#idle: unknown = null;

	constructor(make: () => OutputContext = () => new AudioContext(), timers: IdleTimers = pageTimers) {
		this.#make = make;
		this.#timers = timers;
	}

	#cancelIdle(): void {
		if (this.#idle !== null) this.#timers.clear(this.#idle);
		this.#idle = null;
	}

	/** Whether the context is made (and not closed). */
	get made(): boolean {
		return this.#context !== null;
	}

	/** Keeps the context while a player is shown; answers the release of this hold. */
	hold(): () => void {
		this.#holders++;
		let held = true;
		return () => {
			if (!held) return;
			held = false;
			if (--this.#holders > 0) return;
			const context = this.#context;
			this.#context = null;
			this.#running.clear();
			this.#cancelIdle();
			if (context) quietly(context.close());
		};
	}

	/** Makes the context ahead of the first play, suspended; nothing while no player holds it. */
	warm(): void {
		if (this.#holders > 0 && this.#context === null) this.#contextNow(false);
	}

	#contextNow(running: boolean): OutputContext {
		if (this.#context === null) {
			this.#context = this.#make();
			if (!running) quietly(this.#context.suspend());
		}
		return this.#context;
	}

	/** A player's output over the shared context; made in the click that plays, as autoplay asks. */
	output(): AudioOutput {
		const self = {};
		let context: OutputContext | null = null;
		const current = () => (context ??= this.#contextNow(true));
		const settle = () => {
			const c = this.#context;
			if (c === null) return;
			this.#cancelIdle();
			if (this.#running.size > 0) return quietly(c.resume());
			this.#idle = this.#timers.set(() => {
				this.#idle = null;
				if (this.#context === c && this.#running.size === 0) quietly(c.suspend());
			}, IDLE_SUSPEND_MS);
		};
		return {
			get currentTime() {
				return current().currentTime;
			},
			play: (pcm, at) => playOn(current(), pcm, at),
			decode: (bytes) => current().decodeAudioData(bytes),
			resume: () => {
				current();
				this.#running.add(self);
				settle();
			},
			suspend: () => {
				if (this.#running.delete(self)) settle();
			},
			close: () => {
				if (this.#running.delete(self)) settle();
			}
		};
	}
}

const quietly = (p: Promise<unknown>) => void p.catch(() => {});

/** How long the shared context runs on after the last play stops before it is suspended. */
export const IDLE_SUSPEND_MS = 5000;

export type IdleTimers = { set: (run: () => void, ms: number) => unknown; clear: (handle: unknown) => void };
const pageTimers: IdleTimers = {
	set: (run, ms) => setTimeout(run, ms),
	clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>)
};

/** Sounds `pcm` on `ctx` from clock time `at`, skipping what lies before the clock's now. */
function playOn(ctx: OutputContext, pcm: Pcm, at: number): Stop {
	const buffer = ctx.createBuffer(pcm.channels.length, pcm.channels[0].length, pcm.sampleRate);
	pcm.channels.forEach((samples, c) => buffer.copyToChannel(samples as Float32Array<ArrayBuffer>, c));
	const node = ctx.createBufferSource();
	node.buffer = buffer;
	node.connect(ctx.destination);
	const now = ctx.currentTime;
	const late = now - at;
	if (late >= buffer.duration) return () => node.disconnect();
	if (late > 0) node.start(now, late);
	else node.start(at);
	return () => {
		node.stop();
		node.disconnect();
	};
}

/** The page's shared audio. */
export const pageAudio = new SharedAudio();
