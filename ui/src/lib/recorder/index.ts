import { bridge } from '$lib/bridge';
import { currentLabel } from '$lib/bridge';
import { deviceConfig } from '$lib/registry/settings';
import { rpc } from '$lib/registry/rpc';
import { startCapture } from './audio-capture';
import { createDesktopFiles } from './desktop-files';
import { createFfmpegRecorder } from './ffmpeg-recorder';
import { createMediaStreams } from './media-stream';
import { createNativeRecorder } from './native-recorder';
import { createNavigatorRecorder } from './navigator-recorder';
import { createRecorderLayer } from './recorder-layer';
import { createSileroDetector } from './silero-detector';
import { createVadRecorder } from './vad-recorder.svelte';
import type { FfmpegPlatform } from './ffmpeg-command';

const b = bridge();
const desktop = b.kind === 'desktop';
const files = createDesktopFiles(b);
const streams = createMediaStreams();

export const ffmpegPlatform: FfmpegPlatform =
	typeof navigator !== 'undefined' && /Mac/i.test(navigator.userAgent) ? 'macos' : 'linux';

export const nativeRecorder = createNativeRecorder({ bridge: b, files });
export const ffmpegRecorder = createFfmpegRecorder({ bridge: b, files, platform: ffmpegPlatform });
export const NavigatorRecorderServiceLive = createNavigatorRecorder({ streams, startCapture });

/** The recorder the actions call. */
export const recorder = createRecorderLayer({
	clients: desktop
		? { native: nativeRecorder, ffmpeg: ffmpegRecorder, navigator: NavigatorRecorderServiceLive }
		: { navigator: NavigatorRecorderServiceLive },
	desktop,
	setting: (key) => deviceConfig.get(key) as never,
	appDataDir: () => files.appDataDir(),
	declareFolder: (path) => b.invoke('plugin:asset-scope|declare_folder', { path }),
	showStatus: (toastId, status) => void rpc.notify.loading({ id: toastId, ...status })
});

export const vadRecorder = createVadRecorder({
	streams,
	createDetector: createSileroDetector,
	deviceId: () => deviceConfig.get('recording.navigator.deviceId')
});

// An ffmpeg left running by a page that was reloaded or crashed is ended once, by the main window.
if (desktop && currentLabel() === 'main') void ffmpegRecorder.cleanUpOrphanedSession();
