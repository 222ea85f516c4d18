import { sideWork } from '$lib/bridge/side-work';
import { createRecorderLayer } from '$lib/recorder/recorder-layer';
import { createSileroDetector } from '$lib/recorder/silero-detector';
import { createVadRecorder } from '$lib/recorder/vad-recorder.svelte';
import { desktop, files, nativeBridge as b, windowLabel } from './form';
import { desktopServices } from './desktop-services';
import { notify } from './notify';
import { mediaStreams, services } from './services';
import { deviceConfig } from './settings';

const { nativeRecorder, ffmpegRecorder } = desktopServices;

// The data folder does not move while the program runs: it is asked for once, ahead of the first
// key press, instead of costing a bridge round trip between every press and its recording.
let dataDir: Promise<string> | null = null;
const appDataDir = () =>
	(dataDir ??= files.appDataDir().catch((error: unknown) => {
		dataDir = null;
		throw error;
	}));
if (desktop) void appDataDir().catch(() => undefined);

/** The recorder the actions call. */
export const recorder = createRecorderLayer({
	clients: desktop
		? { native: nativeRecorder, ffmpeg: ffmpegRecorder, navigator: services.navigatorRecorder }
		: { navigator: services.navigatorRecorder },
	desktop,
	setting: (key) => deviceConfig.get(key) as never,
	appDataDir,
	declareFolder: (path) => b.invoke('plugin:asset-scope|declare_folder', { path }),
	showStatus: (toastId, status) => void notify.loading({ id: toastId, ...status }),
	// Every view of the state asks again once a dictation's urgent calls are out.
	later: (work) => sideWork.run(work)
});

export const vadRecorder = createVadRecorder({
	streams: mediaStreams,
	createDetector: createSileroDetector,
	deviceId: () => deviceConfig.get('recording.navigator.deviceId')
});

// An ffmpeg left running by a page that was reloaded or crashed is ended once, by the main window.
if (desktop && windowLabel() === 'main') void ffmpegRecorder.cleanUpOrphanedSession();
