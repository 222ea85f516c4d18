import { goto } from '$app/navigation';
import { toast } from 'svelte-sonner';
import { bridge, isDesktop } from '$lib/bridge';
import { ToastService } from '$lib/services/notifications/toast-service';
import {
	BrowserNotificationService,
	DesktopNotificationService
} from '$lib/services/notifications/notification-service';
import { SoundService } from '$lib/services/sound/sound-service';
import {
	BrowserAnalyticsService,
	DesktopAnalyticsService
} from '$lib/services/analytics/analytics-service';
import { moreDetailsDialog } from '$lib/components/more-details-dialog.svelte';
import { createPluginFetch } from '$lib/http/plugin-fetch';
import { createCompletionServices } from '$lib/transformations/completion-services';
import { createTranscriptionServices } from '$lib/transcription/cloud/transcription-services';
import { createLocalTranscriptionServices } from '$lib/transcription/local/local-transcription-services';
import { TRANSCRIPTION_SERVICE_INFO } from '$lib/startup/welcome';
import { settings } from './settings';

const desktop = isDesktop();
const pageFetch: typeof fetch = (input, init) => globalThis.fetch(input, init);
// Provider calls go through the native HTTP client in the application (no CORS, one network stack).
const nativeFetch = desktop ? createPluginFetch(bridge(), pageFetch) : pageFetch;

/** The services every screen and action reaches, each in the form this window runs in (chosen once). */
export const services = {
	toast: new ToastService({
		toaster: toast,
		navigate: (href) => void goto(href),
		openMoreDetails: (error) => moreDetailsDialog.openError(error)
	}),
	notification: desktop ? new DesktopNotificationService(bridge()) : new BrowserNotificationService(),
	sound: new SoundService({
		theme: () => settings.get('sound.theme'),
		enabled: (key) => settings.get(key) === true
	}),
	analytics: desktop
		? new DesktopAnalyticsService(bridge())
		: new BrowserAnalyticsService({
				key: import.meta.env.VITE_ANALYTICS_KEY,
				endpoint: import.meta.env.VITE_ANALYTICS_ENDPOINT
			}),
	completions: createCompletionServices({ nativeFetch, pageFetch }),
	transcriptions: {
		...createTranscriptionServices({ nativeFetch, pageFetch }),
		...createLocalTranscriptionServices(bridge(), TRANSCRIPTION_SERVICE_INFO.whispercpp.name)
	}
};

export const ToastServiceLive = services.toast;
export const NotificationServiceLive = services.notification;
export const PlaySoundServiceLive = services.sound;
export const AnalyticsServiceLive = services.analytics;
export const OpenaiTranscriptionServiceLive = services.transcriptions.openai;
export const GroqTranscriptionServiceLive = services.transcriptions.groq;
export const MistralTranscriptionServiceLive = services.transcriptions.mistral;
export const DeepgramTranscriptionServiceLive = services.transcriptions.deepgram;
export const ElevenLabsTranscriptionServiceLive = services.transcriptions.elevenlabs;
export const SpeachesTranscriptionServiceLive = services.transcriptions.speaches;
export const WhisperCppTranscriptionServiceLive = services.transcriptions.whispercpp;
export const ParakeetTranscriptionServiceLive = services.transcriptions.parakeet;
export const MoonshineTranscriptionServiceLive = services.transcriptions.moonshine;
