import { describe, expect, it } from 'vitest';
import { Err, Ok, type Result } from '$lib/result/result';
import type { AudioOutput } from './audio-output';
import { LEAD_SECONDS, TakePlayer } from './take-player';
import type { Pcm, Track } from './take-track';

const settle = () => new Promise((r) => setTimeout(r, 0));

function deferred<T>() {
	let resolve!: (v: T) => void;
	const promise = new Promise<T>((r) => (resolve = r));
	return { promise, resolve };
}

/** A take of `duration` seconds at 10 Hz, read one second at a time. */
function fakeTrack(duration: number, failAt?: number) {
	const reads: number[] = [];
	const track: Track = {
		duration,
		async read(from) {
			reads.push(from);
			if (failAt !== undefined && from >= failAt) throw new Error('the file went away');
			if (from >= duration) return null;
			const n = Math.round(Math.min(1, duration - from) * 10);
			return { start: from, sampleRate: 10, channels: [new Float32Array(n)] } satisfies Pcm;
		}
	};
	return { track, reads };
}

function setup(opened: Result<Track, unknown> | Promise<Result<Track, unknown>>) {
	const outputs: {
		made: number;
		resumed: number;
		suspended: number;
		closed: boolean;
		sounding: { start: number; at: number; stopped: boolean }[];
	}[] = [];
	let clock = 0;
	let tick: (() => void) | null = null;
	let opens = 0;
	const order: string[] = [];
	const later: (() => void)[] = [];
	const player = new TakePlayer({
		open: async () => (opens++, order.push('open'), opened),
		later: (fn) => void later.push(fn),
		output: () => {
			order.push('output');
			const o = {
				made: 1,
				resumed: 0,
				suspended: 0,
				closed: false,
				sounding: [] as { start: number; at: number; stopped: boolean }[]
			};
			outputs.push(o);
			return {
				get currentTime() {
					return clock;
				},
				play(pcm, at) {
					const s = { start: pcm.start, at, stopped: false };
					o.sounding.push(s);
					return () => void (s.stopped = true);
				},
				decode: () => Promise.reject(new Error('not used')),
				resume: () => void o.resumed++,
				suspend: () => void o.suspended++,
				close: () => void (o.closed = true)
			} satisfies AudioOutput;
		},
		every: (_, fn) => {
			tick = fn;
			return () => void (tick = null);
		}
	});
	const states: string[] = [];
	player.subscribe((v) => states.at(-1) !== v.state && states.push(v.state));
	return {
		player,
		outputs,
		states,
		opens: () => opens,
		order,
		/** The click's own work is done: what it left for later runs. */
		afterClick: () => later.splice(0).forEach((fn) => fn()),
		ticking: () => tick !== null,
		/** Moves the output's clock on and lets the player see it. */
		async advance(seconds: number) {
			for (let i = 0; i < Math.round(seconds * 10); i++) {
				clock = Math.round(clock * 10 + 1) / 10;
				tick?.();
				await settle();
			}
		}
	};
}

describe('a recording player', () => {
	it('goes idle → loading → playing → ended, sounding the take gaplessly a little ahead of the clock', async () => {
		const { track } = fakeTrack(5);
		const open = deferred<Result<Track, unknown>>();
		const t = setup(open.promise);
		expect(t.player.view).toEqual({ state: 'idle', position: 0, duration: 0 });
		expect(t.opens()).toBe(0);
		t.player.play();
		t.player.play();
		expect(t.player.view.state).toBe('loading');
		// The take is asked for before the output, which takes the page a while to make.
		expect(t.order).toEqual(['open']);
		t.afterClick();
		expect(t.order).toEqual(['open', 'output']);
		expect(t.outputs).toHaveLength(1);
		expect(t.outputs[0].resumed).toBe(1);
		open.resolve(Ok(track));
		await settle();
		expect(t.opens()).toBe(1);
		expect(t.player.view).toMatchObject({ state: 'playing', duration: 5 });
		const sounding = t.outputs[0].sounding;
		// Each stretch sounds exactly where the one before it ends, and no further ahead than needed.
		expect(sounding.map((s) => s.at - s.start)).toEqual(sounding.map(() => 0));
		expect(sounding.map((s) => s.start)).toEqual([0, 1]);
		await t.advance(2.5);
		expect(t.player.view.position).toBeCloseTo(2.5);
		expect(sounding.at(-1)!.start + 1 - 2.5).toBeGreaterThanOrEqual(LEAD_SECONDS - 1);
		await t.advance(2.5);
		expect(t.player.view).toMatchObject({ state: 'ended', position: 0 });
		expect(sounding.map((s) => s.start)).toEqual([0, 1, 2, 3, 4]);
		expect(t.outputs[0].suspended).toBe(1);
		expect(t.ticking()).toBe(false);
		expect(t.states).toEqual(['loading', 'playing', 'ended']);

		// Played again: from the start, on the same output, without opening the take again.
		t.player.play();
		await settle();
		expect(t.player.view.state).toBe('playing');
		expect(sounding.at(-1)!.start).toBe(1);
		expect(t.outputs).toHaveLength(1);
		expect(t.opens()).toBe(1);
	});

	it('pause keeps the place, silences and suspends; play goes on from there', async () => {
		const t = setup(Ok(fakeTrack(10).track));
		t.player.play();
		await settle();
		await t.advance(1.5);
		t.player.pause();
		expect(t.player.view).toMatchObject({ state: 'paused', position: 1.5 });
		expect(t.outputs[0].sounding.every((s) => s.stopped || s.start + 1 <= 1.5)).toBe(true);
		expect(t.outputs[0].suspended).toBe(1);
		expect(t.ticking()).toBe(false);
		const before = t.outputs[0].sounding.length;
		t.player.play();
		await settle();
		expect(t.outputs[0].resumed).toBe(2);
		expect(t.player.view.state).toBe('playing');
		expect(t.outputs[0].sounding[before].start).toBe(1.5);
	});

	it.each([
		['while playing, the take sounds from there', 'playing', 6, 'playing', 6],
		['while paused, only the place moves', 'paused', 6, 'paused', 6],
		['after the end, it waits there paused', 'ended', 6, 'paused', 6],
		['past the end, to the end', 'paused', 99, 'paused', 10],
		['before the start, to the start', 'paused', -3, 'paused', 0]
	])('seek %s', async (_, from, to, state, position) => {
		const t = setup(Ok(fakeTrack(10).track));
		t.player.play();
		await settle();
		await t.advance(1);
		if (from === 'paused') t.player.pause();
		if (from === 'ended') await t.advance(9);
		const before = t.outputs[0].sounding.length;
		t.player.seek(to);
		await settle();
		expect(t.player.view).toMatchObject({ state, position });
		const after = t.outputs[0].sounding.slice(before);
		if (state === 'playing') {
			expect(t.outputs[0].sounding.slice(0, before).every((s) => s.stopped || s.start + 1 <= 1)).toBe(true);
			expect(after[0].start).toBe(to);
		} else expect(after).toEqual([]);
	});

	it('released while loading: the output is closed and nothing sounds when the take arrives', async () => {
		const open = deferred<Result<Track, unknown>>();
		const t = setup(open.promise);
		t.player.play();
		t.afterClick();
		t.player.release();
		expect(t.outputs[0].closed).toBe(true);
		open.resolve(Ok(fakeTrack(5).track));
		await settle();
		expect(t.outputs[0].sounding).toEqual([]);
		expect(t.ticking()).toBe(false);
		t.player.play();
		expect(t.outputs).toHaveLength(1);
	});

	it('released while playing: everything handed over is stopped and the output closed', async () => {
		const t = setup(Ok(fakeTrack(10).track));
		t.player.play();
		await settle();
		await t.advance(0.5);
		t.player.release();
		expect(t.outputs[0].sounding.every((s) => s.stopped)).toBe(true);
		expect(t.outputs[0].closed).toBe(true);
		expect(t.ticking()).toBe(false);
	});

	it('paused while loading: the take opens but waits for the next play', async () => {
		const open = deferred<Result<Track, unknown>>();
		const t = setup(open.promise);
		t.player.play();
		t.player.pause();
		t.afterClick();
		open.resolve(Ok(fakeTrack(5).track));
		await settle();
		expect(t.player.view).toMatchObject({ state: 'paused', duration: 5 });
		// Paused before the output was made: none is made, so no audio thread waits.
		expect(t.outputs).toEqual([]);
		t.player.play();
		await settle();
		expect(t.player.view.state).toBe('playing');
		expect(t.opens()).toBe(1);
	});

	it.each([
		['the take cannot be opened', Err('no file'), 0],
		['a later stretch cannot be read', Ok(fakeTrack(10, 3).track), 3]
	])('%s: failed, the output closed, and play does nothing more', async (_, opened, after) => {
		const t = setup(opened);
		t.player.play();
		await settle();
		await t.advance(after);
		expect(t.player.view.state).toBe('failed');
		expect(t.player.error).not.toBeNull();
		t.afterClick();
		expect(t.outputs.every((o) => o.closed)).toBe(true);
		expect(t.ticking()).toBe(false);
		const made = t.outputs.length;
		t.player.play();
		t.afterClick();
		expect(t.outputs).toHaveLength(made);
		expect(t.player.view.state).toBe('failed');
	});
});
