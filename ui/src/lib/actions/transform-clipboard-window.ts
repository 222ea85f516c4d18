import type { NativeBridge } from '$lib/bridge';

const LABEL = 'transform-clipboard';

/**
 * Shows the transform-clipboard window, hides it when it is showing, and creates it on first use.
 * Showing an existing window also asks its page to open the picker.
 */
export function createTransformClipboardToggle(bridge: NativeBridge, log: (message: string, error?: unknown) => void) {
	return async function toggle(): Promise<void> {
		try {
			const labels = await bridge.invoke('plugin:window|get_all_windows');
			if (labels.includes(LABEL)) {
				if (await bridge.invoke('plugin:window|is_visible', { label: LABEL })) {
					await bridge.invoke('plugin:window|hide', { label: LABEL });
				} else {
					await bridge.invoke('plugin:window|show', { label: LABEL });
					await bridge.invoke('plugin:event|emit_to', { target: LABEL, event: 'transform-clipboard-open-combobox', payload: null });
				}
				return;
			}
			await bridge.invoke('plugin:webview|create_webview_window', {
				options: {
					label: LABEL,
					url: '/transform-clipboard',
					title: 'Transform Clipboard',
					width: 700,
					height: 600,
					alwaysOnTop: true,
					decorations: true,
					resizable: true,
					focus: true,
					visible: true
				}
			});
		} catch (error) {
			log('Failed to create transform clipboard window:', error);
		}
	};
}
