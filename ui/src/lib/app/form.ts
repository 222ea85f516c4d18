import { bridge, currentLabel, isDesktop } from '$lib/bridge';
import { createDesktopFiles } from '$lib/bridge/desktop-files';
import { recordingsFolder } from '$lib/recordings/recordings-folder';

/**
 * The one place that asks which form this window runs in. Everything else in this folder reads
 * `desktop` from here; the domain folders never ask, they are handed their form.
 */
export const nativeBridge = bridge();
export const desktop = isDesktop();
export const windowLabel = (): string | undefined => currentLabel();

export const files = createDesktopFiles(nativeBridge);
export const recordingsDir = recordingsFolder(files);
