import { sideWork } from '$lib/bridge/side-work';
import { recorder, vadRecorder } from './recorder';
import { download, history } from './recordings';
import { PlaySoundServiceLive, services } from './services';
import { deviceConfig } from './settings';
import { corvane, recordings } from './workspace';

/**
 * Under WebDriver automation only (the end-to-end tests), the recorders, the recordings store, the
 * sound cues and the side-work gate are reachable from test scripts, which cannot import the page's
 * bundled modules.
 */
export function exposeForAutomation(): void {
	if (typeof navigator === 'undefined' || !navigator.webdriver) return;
	(window as unknown as Record<string, unknown>).__VOXQUILL_AUTOMATION__ = {
		corvane,
		deviceConfig,
		recordings,
		recorder,
		vadRecorder,
		blobs: services.blobs,
		download: download.downloadRecording,
		history,
		sound: PlaySoundServiceLive,
		sideWork
	};
}
