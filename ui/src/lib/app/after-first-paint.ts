export type FrameClock = {
	requestAnimationFrame?: (step: () => void) => unknown;
	setTimeout: (step: () => void, ms: number) => unknown;
	hidden?: () => boolean;
};

const pageClock = (): FrameClock => ({
	requestAnimationFrame: typeof requestAnimationFrame === 'function' ? (s) => requestAnimationFrame(s) : undefined,
	setTimeout: (s, ms) => setTimeout(s, ms),
	hidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden'
});

/** How long a shown window may go without a frame before the wait ends anyway. */
export const FIRST_PAINT_LIMIT_MS = 1000;

/**
 * Resolves once the window has painted what is mounted now: a frame's callback runs before that
 * frame is painted, a task queued from it after. A hidden window paints nothing, so there it
 * resolves at once; a shown one that gives no frame within the limit does not hold things back.
 */
export function afterFirstPaint(clock: FrameClock = pageClock()): Promise<void> {
	return new Promise((resolve) => {
		const done = () => resolve();
		if (!clock.requestAnimationFrame || clock.hidden?.()) return void clock.setTimeout(done, 0);
		clock.requestAnimationFrame(() => clock.setTimeout(done, 0));
		clock.setTimeout(done, FIRST_PAINT_LIMIT_MS);
	});
}
