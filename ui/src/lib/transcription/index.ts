import { bridge } from '$lib/bridge';
import { services } from '$lib/registry/services';
import { deviceConfig, settings } from '$lib/registry/settings';
import { rpc } from '$lib/registry/rpc';
import { desktopServices } from '$lib/startup';
import { createTranscribeBlob } from './transcribe-blob';

export { cleanWhisperHallucinations } from './clean-whisper-hallucinations';
export { SUPPORTED_LANGUAGES, getOutputLanguage } from './languages';
export * from './model-catalogue';

/** Audio to cleaned text with the service chosen in the settings; every failure is user-facing. */
export const transcribeBlob = createTranscribeBlob({
	setting: (key) => settings.get(key),
	deviceSetting: (key) => deviceConfig.get(key),
	services: services.transcriptions,
	compress: (blob, options) =>
		bridge().kind === 'browser'
			? Promise.resolve({ data: null, error: { message: 'Audio compression needs the desktop application' } })
			: desktopServices.ffmpeg.compressAudioBlob(blob, options),
	// Closures only: the query layer in turn imports this module for its transcription group.
	notify: { info: (message) => rpc.notify.info(message), warning: (message) => rpc.notify.warning(message) },
	logEvent: (event) => rpc.analytics.logEvent(event)
});
