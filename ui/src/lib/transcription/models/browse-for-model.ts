import type { NativeBridge } from '$lib/bridge';
import { extractErrorMessage } from '$lib/result/errors';
import type { CardToasts } from './model-card.svelte';

export type PickerMode = 'file' | 'directory';

/**
 * Opens the system chooser for a model file or folder and answers the chosen path, or null when
 * the user cancelled or the choice is unusable (the reason is shown as a toast).
 */
export async function browseForModel(
	deps: { bridge: Pick<NativeBridge, 'invoke'>; toast: CardToasts },
	{ title, mode, extensions = [] }: { title: string; mode: PickerMode; extensions?: string[] }
): Promise<string | null> {
	try {
		if (mode === 'directory') {
			const chosen = await deps.bridge.invoke('plugin:dialog|open', {
				options: { directory: true, title: `Select ${title} Directory` }
			});
			if (typeof chosen !== 'string') return null;
			if ((await deps.bridge.invoke('plugin:fs|read_dir', { path: chosen })).length === 0) {
				deps.toast.error('Selected directory appears to be empty');
				return null;
			}
			deps.toast.success('Model directory selected');
			return chosen;
		}
		const filters = extensions.length > 0 ? [{ name: `${title} Files`, extensions }] : undefined;
		const chosen = await deps.bridge.invoke('plugin:dialog|open', {
			options: { title: `Select ${title} File`, filters }
		});
		if (typeof chosen !== 'string') return null;
		deps.toast.success('Model file selected');
		return chosen;
	} catch (error) {
		deps.toast.error('Failed to select model', { description: extractErrorMessage(error) });
		return null;
	}
}
