/** The window operations the overlay display needs, as the main window may call them. */
export type OverlayWindowOps = {
	labels(): Promise<string[]>;
	show(label: string): Promise<unknown>;
	setAlwaysOnTop(label: string, on: boolean): Promise<unknown>;
	hide(label: string): Promise<unknown>;
};

const LABEL = 'overlay';

/**
 * Shows or hides the overlay window. Changes come faster than the native calls answer (a stop
 * is followed by "transcribing" within milliseconds), so calls never overlap and only the latest
 * wish is carried out. A failure leaves the window as it is; nothing is reported.
 */
export class OverlayWindow {
	#wanted: boolean | null = null;
	#running: Promise<void> | null = null;

	constructor(
		private readonly ops: OverlayWindowOps,
		private readonly log: (message: string, error: unknown) => void = () => {}
	) {}

	/** Resolves once the window matches the latest wish (or the attempt failed). */
	sync(visible: boolean): Promise<void> {
		this.#wanted = visible;
		this.#running ??= this.#drain().finally(() => (this.#running = null));
		return this.#running;
	}

	async #drain(): Promise<void> {
		let applied: boolean | null = null;
		while (this.#wanted !== applied) {
			const visible = (applied = this.#wanted);
			try {
				if (!(await this.ops.labels()).includes(LABEL)) continue;
				if (visible) {
					await this.ops.show(LABEL);
					await this.ops.setAlwaysOnTop(LABEL, true);
				} else {
					await this.ops.hide(LABEL);
				}
			} catch (error) {
				this.log('[Overlay] window operation failed:', error);
			}
		}
	}
}
