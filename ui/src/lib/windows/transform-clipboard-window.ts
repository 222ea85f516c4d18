export const TRANSFORM_CLIPBOARD = 'transform-clipboard';
export const OPEN_COMBOBOX_EVENT = 'transform-clipboard-open-combobox';

/** How the window is created on the first toggle. */
export const TRANSFORM_CLIPBOARD_OPTIONS = {
	label: TRANSFORM_CLIPBOARD,
	url: '/transform-clipboard',
	title: 'Transform Clipboard',
	width: 700,
	height: 600,
	center: true,
	alwaysOnTop: true,
	decorations: true,
	resizable: true,
	focus: true,
	visible: true
} as const;

export type TransformClipboardOps = {
	labels(): Promise<string[]>;
	isVisible(label: string): Promise<boolean>;
	show(label: string): Promise<unknown>;
	hide(label: string): Promise<unknown>;
	create(options: typeof TRANSFORM_CLIPBOARD_OPTIONS): Promise<unknown>;
	emitTo(label: string, event: string): Promise<unknown>;
	log: { error(message: string, error: unknown): void };
};

/**
 * The transform-clipboard window: created on the first toggle, afterwards only shown and hidden.
 * Showing it again asks its page to open the picker.
 */
export function transformClipboardWindow(ops: TransformClipboardOps) {
	const exists = async () => (await ops.labels()).includes(TRANSFORM_CLIPBOARD);
	return {
		async toggle(): Promise<void> {
			if (await exists()) {
				if (await ops.isVisible(TRANSFORM_CLIPBOARD)) {
					await ops.hide(TRANSFORM_CLIPBOARD);
					return;
				}
				await ops.show(TRANSFORM_CLIPBOARD);
				await ops.emitTo(TRANSFORM_CLIPBOARD, OPEN_COMBOBOX_EVENT);
				return;
			}
			try {
				await ops.create(TRANSFORM_CLIPBOARD_OPTIONS);
			} catch (error) {
				// Nothing is kept: the next toggle creates it again.
				ops.log.error('Failed to create transform clipboard window:', error);
			}
		},
		async hide(): Promise<void> {
			try {
				if (await exists()) await ops.hide(TRANSFORM_CLIPBOARD);
			} catch (error) {
				ops.log.error('Error hiding transform clipboard window:', error);
			}
		}
	};
}
export type TransformClipboardWindow = ReturnType<typeof transformClipboardWindow>;
