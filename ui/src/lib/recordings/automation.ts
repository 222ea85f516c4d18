import { corvane, recordings } from '$lib/registry/workspace';
import { deviceConfig } from '$lib/registry/settings';
import { recorder, vadRecorder } from '$lib/recorder';
import { PlaySoundServiceLive } from '$lib/registry/services';
import { AudioBlobStoreLive, download, history } from './index';

/**
 * Under WebDriver automation only (the end-to-end tests), the recorders, the recordings store and
 * the sound cues are reachable from test scripts, which cannot import the page's bundled modules.
 */
export function exposeForAutomation(): void {
	if (typeof navigator === 'undefined' || !navigator.webdriver) return;
	(window as unknown as Record<string, unknown>).__VOXQUILL_AUTOMATION__ = {
		corvane,
		deviceConfig,
		recordings,
		recorder,
		vadRecorder,
		blobs: AudioBlobStoreLive,
		download: download.downloadRecording,
		history,
		sound: PlaySoundServiceLive
	};
}
