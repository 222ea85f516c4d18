import { describe, expect, it } from 'vitest';
import { afterFirstPaint, FIRST_PAINT_LIMIT_MS, type FrameClock } from './after-first-paint';

/** A clock whose frames and timers the test runs by hand. */
function manualClock({ frames = true, hidden = false } = {}) {
	const timers: { ms: number; step: () => void }[] = [];
	const frameSteps: (() => void)[] = [];
	const clock: FrameClock = {
		requestAnimationFrame: frames ? (step) => frameSteps.push(step) : undefined,
		setTimeout: (step, ms) => timers.push({ ms, step }),
		hidden: () => hidden
	};
	const runTimers = (upTo: number) => {
		for (const t of timers.splice(0))
			if (t.ms <= upTo) t.step();
			else timers.push(t);
	};
	return { clock, frameSteps, runTimers };
}

const settled = async (p: Promise<void>) => {
	let done = false;
	void p.then(() => (done = true));
	await new Promise((r) => setTimeout(r, 0));
	return done;
};

describe('after the first paint', () => {
	it('resolves in a task after the next frame, not in the frame itself', async () => {
		const c = manualClock();
		const p = afterFirstPaint(c.clock);
		c.runTimers(0);
		expect(await settled(p)).toBe(false);
		c.frameSteps.splice(0).forEach((s) => s());
		expect(await settled(p)).toBe(false);
		c.runTimers(0);
		expect(await settled(p)).toBe(true);
	});

	it('counts frames only once the page has mounted, so a wait started by module set-up follows the page', async () => {
		let mount = () => {};
		const c = manualClock();
		c.clock.mounted = new Promise<void>((resolve) => (mount = resolve));
		const p = afterFirstPaint(c.clock);
		await settled(p);
		// The frames and the limit before the page is there count for nothing.
		expect(c.frameSteps).toHaveLength(0);
		c.runTimers(FIRST_PAINT_LIMIT_MS);
		expect(await settled(p)).toBe(false);
		mount();
		await settled(p);
		c.frameSteps.splice(0).forEach((s) => s());
		c.runTimers(0);
		expect(await settled(p)).toBe(true);
	});

	it.each([
		['a hidden window (it paints nothing)', { hidden: true }, 0],
		['a page without frames', { frames: false }, 0],
		['a shown window that gives no frame', {}, FIRST_PAINT_LIMIT_MS]
	])('does not wait forever in %s', async (_name, options, after) => {
		const c = manualClock(options);
		const p = afterFirstPaint(c.clock);
		c.runTimers(after);
		expect(await settled(p)).toBe(true);
	});
});
