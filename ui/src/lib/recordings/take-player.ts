import { Err, isOk, type Result } from '$lib/result/result';
import type { AudioOutput, Stop } from './audio-output';
import type { DecodedAudio, Track } from './take-track';

export type PlayerState = 'idle' | 'loading' | 'playing' | 'paused' | 'ended' | 'failed';
export type PlayerView = Readonly<{ state: PlayerState; position: number; duration: number }>;

export type TakePlayerDeps = {
	/** Opens the take: reads its first bytes and learns its length. */
	open: (decode: (bytes: ArrayBuffer) => Promise<DecodedAudio>, signal: AbortSignal) => Promise<Result<Track, unknown>>;
	/** Made on the first play, as the click is handled (the web view lets a context sound only then). */
	output: () => AudioOutput;
	/** Runs `fn` once the click's own work is done. */
	later: (fn: () => void) => void;
	/** Calls `tick` every `ms` until the answered function is called. */
	every: (ms: number, tick: () => void) => () => void;
};

/** Seconds of audio handed to the output ahead of the clock. */
export const LEAD_SECONDS = 2;
const TICK_MS = 100;

type Run = {
	/** Output clock time at which the take's second 0 would sound. */
	origin: number;
	/** The take's time up to which stretches have been handed over. */
	fedTo: number;
	blocks: { stop: Stop; end: number }[];
	abort: AbortController;
	reading: boolean;
	done: boolean;
};

/**
 * One recording's player. Nothing is read before the first play; the take is then read a stretch
 * at a time, a little ahead of what sounds, so starting does not wait for the whole file and a
 * long take holds only a few seconds of samples. The output is suspended while paused or at the
 * end and closed when the player goes, so an idle page runs no audio thread.
 */
export class TakePlayer {
	#view: PlayerView = { state: 'idle', position: 0, duration: 0 };
	#listeners = new Set<(view: PlayerView) => void>();
	#output: AudioOutput | null = null;
	#track: Track | null = null;
	#loading: AbortController | null = null;
	#run: Run | null = null;
	#stopTicking: (() => void) | null = null;
	#released = false;
	error: unknown = null;

	constructor(private readonly deps: TakePlayerDeps) {}

	get view(): PlayerView {
		return this.#view;
	}

	subscribe(listener: (view: PlayerView) => void): () => void {
		this.#listeners.add(listener);
		return () => this.#listeners.delete(listener);
	}

	/** Plays from where the player stands (from the start after the end). Call it in the click. */
	play(): void {
		const { state, position } = this.#view;
		if (this.#released || state === 'playing' || state === 'loading' || state === 'failed') return;
		if (this.#track !== null) {
			this.#sound();
			return this.#start(state === 'ended' ? 0 : position);
		}
		this.#set({ state: 'loading' });
		if (this.#loading === null) void this.#load();
		// Making an output holds the page for a good part of the wait (tens of milliseconds): the
		// take is asked for first, and is on its way meanwhile.
		if (this.#output === null) this.deps.later(() => this.#view.state === 'loading' && this.#sound());
		else this.#sound();
	}

	#sound() {
		if (this.#released) return;
		this.#output ??= this.deps.output();
		this.#output.resume();
	}

	pause(): void {
		const { state } = this.#view;
		if (state === 'loading') {
			this.#output?.suspend();
			return this.#set({ state: 'paused' });
		}
		if (state !== 'playing') return;
		const position = this.#position();
		this.#halt();
		this.#output?.suspend();
		this.#set({ state: 'paused', position });
	}

	/** Moves to `seconds` into the take; playing goes on from there. */
	seek(seconds: number): void {
		if (this.#released || this.#view.state === 'failed' || !Number.isFinite(seconds)) return;
		const to = Math.max(0, this.#track === null ? seconds : Math.min(seconds, this.#view.duration));
		if (this.#view.state === 'playing') return this.#start(to);
		this.#set({ state: this.#view.state === 'ended' ? 'paused' : this.#view.state, position: to });
	}

	/** The player has gone: nothing more is read and the output is closed. */
	release(): void {
		if (this.#released) return;
		this.#released = true;
		this.#loading?.abort();
		this.#halt();
		this.#output?.close();
		this.#output = null;
		this.#listeners.clear();
	}

	async #load() {
		const abort = new AbortController();
		this.#loading = abort;
		const decode = (bytes: ArrayBuffer) => {
			this.#sound();
			return this.#output!.decode(bytes);
		};
		const opened: Result<Track, unknown> = await this.deps
			.open(decode, abort.signal)
			.catch((error: unknown) => Err(error));
		this.#loading = null;
		if (this.#released) return;
		if (!isOk(opened)) return this.#fail(opened.error);
		this.#track = opened.data;
		this.#set({ duration: opened.data.duration, position: Math.min(this.#view.position, opened.data.duration) });
		if (this.#view.state !== 'loading') return;
		this.#sound();
		this.#start(this.#view.position);
	}

	#start(from: number) {
		this.#halt();
		const run: Run = {
			origin: NaN,
			fedTo: from,
			blocks: [],
			abort: new AbortController(),
			reading: false,
			done: false
		};
		this.#run = run;
		this.#set({ state: 'playing', position: from });
		void this.#feed(run);
		this.#stopTicking = this.deps.every(TICK_MS, () => this.#tick());
	}

	/** Hands the next stretch to the output, and more while less than the lead is ahead. */
	async #feed(run: Run) {
		if (run.reading || run.done || run !== this.#run) return;
		run.reading = true;
		const read = await this.#track!.read(run.fedTo, run.abort.signal).then(
			(pcm) => ({ pcm, error: null }),
			(error: unknown) => ({ pcm: null, error: error ?? 'read failed' })
		);
		run.reading = false;
		if (run !== this.#run) return;
		if (read.error !== null) return this.#fail(read.error);
		const pcm = read.pcm;
		if (pcm === null) {
			run.done = true;
			// Started at the very end: there is nothing to sound.
			return Number.isNaN(run.origin) ? this.#end() : this.#tick();
		}
		const output = this.#output!;
		// The first stretch sounds now; every later one follows it without a gap.
		if (Number.isNaN(run.origin)) run.origin = output.currentTime - pcm.start;
		const end = pcm.start + pcm.channels[0].length / pcm.sampleRate;
		run.blocks.push({ stop: output.play(pcm, run.origin + pcm.start), end });
		run.fedTo = end;
		if (run.origin + run.fedTo - output.currentTime < LEAD_SECONDS) void this.#feed(run);
	}

	#tick() {
		const run = this.#run;
		if (run === null || Number.isNaN(run.origin)) return;
		const position = this.#position();
		if (run.done && position >= run.fedTo) return this.#end();
		// Stretches that have sounded are let go, so a long take holds only what is ahead.
		run.blocks = run.blocks.filter((b) => b.end > position);
		this.#set({ position });
		if (run.fedTo - position < LEAD_SECONDS) void this.#feed(run);
	}

	#position(): number {
		const run = this.#run;
		if (run === null || Number.isNaN(run.origin) || this.#output === null) return this.#view.position;
		return Math.min(Math.max(this.#output.currentTime - run.origin, 0), this.#view.duration);
	}

	#end() {
		this.#halt();
		this.#output?.suspend();
		this.#set({ state: 'ended', position: 0 });
	}

	#fail(error: unknown) {
		this.error = error;
		this.#halt();
		this.#output?.close();
		this.#output = null;
		this.#set({ state: 'failed' });
	}

	#halt() {
		this.#stopTicking?.();
		this.#stopTicking = null;
		const run = this.#run;
		if (run === null) return;
		this.#run = null;
		run.abort.abort();
		for (const b of run.blocks) b.stop();
	}

	#set(change: Partial<PlayerView>) {
		this.#view = { ...this.#view, ...change };
		for (const listener of this.#listeners) listener(this.#view);
	}
}

/** `later` over the page's timers: the next task, still within the click's user activation. */
export const nextTask: TakePlayerDeps['later'] = (fn) => void setTimeout(fn, 0);

/** `every` over the page's timers. */
export const everyInterval: TakePlayerDeps['every'] = (ms, tick) => {
	const handle = setInterval(tick, ms);
	return () => clearInterval(handle);
};
