import { isMac } from '$lib/settings/device-config-definitions';

/**
 * The texts that name the system the program runs on, or say what it does there. They follow the
 * platform as the shortcut modifiers do (Command on macOS, Control elsewhere): as written on macOS,
 * and what is true here on Linux, where inference runs on the CPU and the web view has no media
 * recorder.
 */
export function platformTexts(mac = isMac()) {
	return mac
		? {
				tagline: 'Local voice typing for Mac.',
				about: 'Local Voice Typing utility for macOS',
				badge: 'Mac Only',
				localBadge: '⚡ local gpu',
				privacy:
					'Your voice data, raw audio clips, and transcribed text are stored and processed entirely on your machine. No accounts, no clouds, and absolute data control.',
				vadNotice:
					"VAD mode uses the browser's Web Audio API for real-time voice detection and records through the browser's MediaRecorder API into uncompressed WAV."
			}
		: {
				tagline: 'Local voice typing for Linux.',
				about: 'Local Voice Typing utility for Linux',
				badge: 'Linux (X11)',
				localBadge: '⚡ local cpu',
				privacy:
					'Your voice data, raw audio clips, and transcribed text are stored on your machine, and a local model transcribes them there. No accounts; audio leaves your machine only when you choose a cloud transcription service.',
				vadNotice:
					"VAD mode uses the web view's Web Audio API for real-time voice detection and keeps each stretch of speech as uncompressed WAV."
			};
}
