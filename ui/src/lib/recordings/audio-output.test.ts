import { describe, expect, it } from 'vitest';
import { IDLE_SUSPEND_MS, SharedAudio, type IdleTimers, type OutputContext } from './audio-output';

/** Contexts as the page would make them: each records what was asked of it, in order. */
function contexts() {
	const made: { calls: string[]; state: () => string }[] = [];
	const make = (): OutputContext => {
		const calls: string[] = [];
		const call = (name: string) => () => (calls.push(name), Promise.resolve());
		made.push({
			calls,
			state: () => ({ resume: 'running', suspend: 'suspended', close: 'closed' })[calls.at(-1) ?? 'resume'] ?? '?'
		});
		return {
			currentTime: 0,
			resume: call('resume'),
			suspend: call('suspend'),
			close: call('close')
		} as unknown as OutputContext;
	};
	return { made, make };
}

/** Timers run by hand: `pass()` lets the idle delay go by. */
function handTimers() {
	const pending = new Map<number, () => void>();
	let next = 0;
	const timers: IdleTimers = {
		set: (run, ms) => (expect(ms).toBe(IDLE_SUSPEND_MS), pending.set(++next, run), next),
		clear: (handle) => void pending.delete(handle as number)
	};
	const pass = () => {
		const due = [...pending.values()];
		pending.clear();
		due.forEach((run) => run());
	};
	return { timers, pass, pending };
}

describe('SharedAudio', () => {
	it('makes one context for every player, suspended until one plays, and runs it while any plays', () => {
		const { made, make } = contexts();
		const { timers, pass } = handTimers();
		const audio = new SharedAudio(make, timers);
		audio.warm();
		expect(made).toHaveLength(0); // no player shown: nothing is made
		const releases = [audio.hold(), audio.hold()];
		audio.warm();
		audio.warm();
		expect(made.map((c) => c.state())).toEqual(['suspended']);

		const [a, b] = [audio.output(), audio.output()];
		a.resume();
		b.resume();
		expect(made.map((c) => c.state())).toEqual(['running']);
		a.suspend(); // b still plays: the clock runs on
		expect(made[0].state()).toBe('running');
		b.close();
		expect(made[0].state()).toBe('running'); // runs on a while, for a play that follows
		pass();
		expect(made[0].state()).toBe('suspended');
		a.suspend(); // already not playing: nothing more is asked of the context
		pass();
		expect(made[0].calls.filter((c) => c === 'suspend')).toHaveLength(2);

		releases[0]();
		releases[0]();
		expect(made[0].state()).toBe('suspended'); // one player still shown
		releases[1]();
		expect(made.map((c) => c.state())).toEqual(['closed']);
	});

	it('makes the context running in a click that comes before the page has painted, and warms no second one', () => {
		const { made, make } = contexts();
		const audio = new SharedAudio(make);
		const release = audio.hold();
		const out = audio.output();
		out.resume();
		audio.warm();
		expect(made.map((c) => c.calls)).toEqual([['resume']]);
		release();
		expect(made[0].state()).toBe('closed');
	});

	it('makes a fresh context for players shown after the last one went', () => {
		const { made, make } = contexts();
		const audio = new SharedAudio(make);
		audio.hold()();
		const release = audio.hold();
		audio.warm();
		audio.output().resume();
		expect(made.map((c) => c.state())).toEqual(['running']);
		release();
		audio.hold();
		audio.warm();
		expect(made.map((c) => c.state())).toEqual(['closed', 'suspended']);
	});

	it('keeps the context running from one play to a play that follows within the idle delay, and closes it at once when the last player goes', () => {
		const { made, make } = contexts();
		const { timers, pass, pending } = handTimers();
		const audio = new SharedAudio(make, timers);
		const release = audio.hold();
		const [a, b] = [audio.output(), audio.output()];
		a.resume();
		a.suspend(); // paused, or at its end
		b.resume(); // the next take, soon after
		pass();
		expect(made[0].calls).toEqual(['resume', 'resume']); // never suspended in between
		b.suspend();
		release(); // the page is left before the delay is up
		expect(made[0].state()).toBe('closed');
		expect(pending.size).toBe(0);
	});
});
