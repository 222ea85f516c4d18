export type FrameClock = {
	requestAnimationFrame?: (step: () => void) => unknown;
	setTimeout: (step: () => void, ms: number) => unknown;
	hidden?: () => boolean;
	/** Resolves once the page's first content is in the document; the frames before it are empty. */
	mounted?: Promise<void>;
};

let pageMounted: () => void = () => {};
const mounted = new Promise<void>((resolve) => (pageMounted = resolve));

/**
 * Called by the root layout once the window's first page is in the document. Waits started before
 * (module set-up runs while the page's own scripts are still loading) count frames only from here:
 * a frame drawn earlier holds no content, and what waits for it would otherwise load and run
 * ahead of the page it is meant to follow.
 */
export function markPageMounted(): void {
	pageMounted();
}

const pageClock = (): FrameClock => ({
	requestAnimationFrame: typeof requestAnimationFrame === 'function' ? (s) => requestAnimationFrame(s) : undefined,
	setTimeout: (s, ms) => setTimeout(s, ms),
	hidden: () => typeof document !== 'undefined' && document.visibilityState === 'hidden',
	mounted: typeof document === 'undefined' ? undefined : mounted
});

/** How long a shown window may go without a frame before the wait ends anyway. */
export const FIRST_PAINT_LIMIT_MS = 1000;

/**
 * Resolves once the window has painted its first page: a frame's callback runs before that frame
 * is painted, a task queued from it after. A hidden window paints nothing, so there it
 * resolves at once; a shown one that gives no frame within the limit does not hold things back.
 */
export function afterFirstPaint(clock: FrameClock = pageClock()): Promise<void> {
	const afterFrame = () =>
		new Promise<void>((resolve) => {
			const done = () => resolve();
			if (!clock.requestAnimationFrame || clock.hidden?.()) return void clock.setTimeout(done, 0);
			clock.requestAnimationFrame(() => clock.setTimeout(done, 0));
			clock.setTimeout(done, FIRST_PAINT_LIMIT_MS);
		});
	return clock.mounted ? clock.mounted.then(afterFrame) : afterFrame();
}

/**
 * What the window's first frame does not show (closed dialogs, the toast area, open lists), loaded
 * once that frame is painted, so its scripts stay off the page's critical path.
 */
export function afterPaint<T>(load: () => Promise<T>): Promise<T> {
	return afterFirstPaint().then(load);
}
