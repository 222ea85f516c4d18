import { goto } from '$app/navigation';
import { toast } from 'svelte-sonner';
import { ToastService } from '$lib/services/notifications/toast-service';
import {
	BrowserNotificationService,
	DesktopNotificationService
} from '$lib/services/notifications/notification-service';
import { SoundService } from '$lib/services/sound/sound-service';
import { BrowserAnalyticsService, DesktopAnalyticsService } from '$lib/services/analytics/analytics-service';
import { moreDetailsDialog } from '$lib/components/more-details-dialog.svelte';
import { createPluginFetch } from '$lib/http/plugin-fetch';
import { createCompletionServices } from '$lib/transformations/completion-services';
import { createTranscriptionServices } from '$lib/transcription/cloud/transcription-services';
import { createLocalTranscriptionServices } from '$lib/transcription/local/local-transcription-services';
import { TRANSCRIPTION_SERVICE_INFO } from '$lib/transcription/service-catalogue';
import { createTextServiceBrowser, createTextServiceDesktop } from '$lib/actions/text-service';
import { createBlobStoreDesktop } from '$lib/recordings/desktop-blob-store';
import { createFileSystemBlobStore, findAudioFile } from '$lib/recordings/file-blob-store';
import { createTakeOpener } from '$lib/recordings/take-opener';
import { createBlobStoreWeb } from '$lib/recordings/web-blob-store';
import { downloadRecording } from '$lib/recordings/download-recording';
import { startCapture } from '$lib/recorder/audio-capture';
import { createMediaStreams } from '$lib/recorder/media-stream';
import { createNavigatorRecorder } from '$lib/recorder/navigator-recorder';
import { LocalShortcutManagerLive, type DocumentLike, type EventSource } from '$lib/shortcuts/local-shortcut-manager';
import { isMac } from '$lib/settings/device-config-definitions';
import { desktop, files, nativeBridge as b, recordingsDir } from './form';
import { settings } from './settings';

const pageFetch: typeof fetch = (input, init) => globalThis.fetch(input, init);
// Provider calls go through the native HTTP client in the application (no CORS, one network stack).
const nativeFetch = desktop ? createPluginFetch(b, pageFetch) : pageFetch;

/** The media streams of this page, shared by the browser recorder and voice activity detection. */
export const mediaStreams = createMediaStreams(undefined, async () => {
	if (!desktop) return null;
	// The core lists the sound server's default source first.
	const names = await b.invoke('enumerate_recording_devices');
	return names[0] ?? null;
});

const blobs = desktop
	? createBlobStoreDesktop(createFileSystemBlobStore({ bridge: b, files, dir: recordingsDir }), createBlobStoreWeb())
	: createBlobStoreWeb();

/** The services every screen and action reaches, each in the form this window runs in (chosen once). */
export const services = {
	analytics: desktop
		? new DesktopAnalyticsService(b)
		: new BrowserAnalyticsService({
				key: import.meta.env.VITE_ANALYTICS_KEY,
				endpoint: import.meta.env.VITE_ANALYTICS_ENDPOINT
			}),
	text: desktop ? createTextServiceDesktop(b) : createTextServiceBrowser(),
	completions: createCompletionServices({ nativeFetch, pageFetch }),
	/** The recordings' audio, in the recordings folder or in the page's own store. */
	blobs,
	/** A recording's audio opened for playing, read a stretch at a time. */
	takes: createTakeOpener({
		locate: desktop ? async (id) => findAudioFile(files, await recordingsDir(), id) : null,
		blobs
	}),
	download: {
		downloadRecording: (recording: { id: string }) => downloadRecording({ bridge: b, files, blobs }, recording)
	},
	localShortcuts: new LocalShortcutManagerLive({
		window: globalThis as unknown as EventSource,
		document: globalThis.document as unknown as DocumentLike,
		mac: isMac
	}),
	notification: desktop ? new DesktopNotificationService(b) : new BrowserNotificationService(),
	navigatorRecorder: createNavigatorRecorder({ streams: mediaStreams, startCapture }),
	toast: new ToastService({
		toaster: toast,
		navigate: (href) => void goto(href),
		openMoreDetails: (error) => moreDetailsDialog.openError(error)
	}),
	os: {
		/** The operating system's name as the native side reports it ("linux", "macos", ...). */
		platform: (): Promise<string> => b.invoke('plugin:os|platform')
	},
	sound: new SoundService({
		theme: () => settings.get('sound.theme'),
		enabled: (key) => settings.get(key) === true
	}),
	transcriptions: {
		...createTranscriptionServices({ nativeFetch, pageFetch }),
		...createLocalTranscriptionServices(b, TRANSCRIPTION_SERVICE_INFO.whispercpp.name)
	}
};

export const ToastServiceLive = services.toast;
export const NotificationServiceLive = services.notification;
export const PlaySoundServiceLive = services.sound;
export const AnalyticsServiceLive = services.analytics;
export const TextServiceLive = services.text;
export const AudioBlobStoreLive = services.blobs;
export const NavigatorRecorderServiceLive = services.navigatorRecorder;
export const LocalShortcutManager = services.localShortcuts;
export const OpenaiTranscriptionServiceLive = services.transcriptions.openai;
export const GroqTranscriptionServiceLive = services.transcriptions.groq;
export const MistralTranscriptionServiceLive = services.transcriptions.mistral;
export const DeepgramTranscriptionServiceLive = services.transcriptions.deepgram;
export const ElevenLabsTranscriptionServiceLive = services.transcriptions.elevenlabs;
export const SpeachesTranscriptionServiceLive = services.transcriptions.speaches;
export const WhisperCppTranscriptionServiceLive = services.transcriptions.whispercpp;
export const ParakeetTranscriptionServiceLive = services.transcriptions.parakeet;
export const MoonshineTranscriptionServiceLive = services.transcriptions.moonshine;
