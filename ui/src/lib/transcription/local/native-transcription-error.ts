import type { TranscriptionError } from '$lib/bridge/commands';
import { CorvaneError, type NotificationAction } from '$lib/result/corvane-error';
import { extractErrorMessage } from '$lib/result/errors';

const SETTINGS = '/settings/transcription';
export const settingsLink = (label: string): NotificationAction => ({ type: 'link', label, href: SETTINGS });
const INSTALL_FFMPEG: NotificationAction = { type: 'link', label: 'Install FFmpeg', href: '/install-ffmpeg' };

type Name = TranscriptionError['name'];
type Rule = (message: string) => { title: string; description: string; action?: NotificationAction };

/** How one engine presents each named failure of its transcription command. */
export type NativeErrorTable = {
	/** Title for a rejection that is not one of the engine's named failures. */
	unexpectedTitle: string;
	rules: Partial<Record<Name, Rule>>;
};

const onMessage =
	(title: string): Rule =>
	(message) => ({ title, description: message, action: { type: 'more-details', error: message } });

function isNamedFailure(error: unknown, names: readonly string[]): error is TranscriptionError {
	if (typeof error !== 'object' || error === null) return false;
	const { name, message } = error as Record<string, unknown>;
	return typeof name === 'string' && names.includes(name) && typeof message === 'string';
}

/** The user-facing error for a rejection of a transcription command. */
export function nativeErrorToCorvane(table: NativeErrorTable, error: unknown): CorvaneError {
	if (!isNamedFailure(error, Object.keys(table.rules)))
		return CorvaneError({
			title: table.unexpectedTitle,
			description: extractErrorMessage(error),
			action: { type: 'more-details', error }
		});
	return CorvaneError(table.rules[error.name]!(error.message));
}

export const WHISPER_ERRORS = (serviceName: string): NativeErrorTable => ({
	unexpectedTitle: `❌ Unexpected ${serviceName} Error`,
	rules: {
		ModelLoadError: (message) =>
			/not all tensors loaded|failed to load model/.test(message)
				? {
						title: '⚠️ Model File Incomplete',
						description: 'Model file appears incomplete. Re-download the model.',
						action: settingsLink('Re-download model')
					}
				: { title: '🤖 Model Loading Error', description: message, action: settingsLink('Re-download model') },
		GpuError: (message) => ({
			title: '🎮 GPU Error',
			description: message,
			action: settingsLink('Configure settings')
		}),
		FfmpegNotFoundError: () => ({
			title: '🛠️ FFmpeg Required for This Recording Format',
			description:
				'This recording is in a compressed format (webm/ogg/mp4) that requires FFmpeg. Install FFmpeg or switch to native recording (which produces WAV files that work without FFmpeg).',
			action: INSTALL_FFMPEG
		}),
		AudioReadError: onMessage('🔊 Audio Read Error'),
		TranscriptionError: onMessage('❌ Transcription Error')
	}
});

/** Parakeet and Moonshine share one table; only the wording differs (GPU failures are unexpected). */
export const onnxEngineErrors = (engine: 'Parakeet' | 'Moonshine', emoji: boolean): NativeErrorTable => {
	const t = (icon: string, title: string) => (emoji ? `${icon} ${title}` : title);
	return {
		unexpectedTitle: t('❌', `Unexpected ${engine} Error`),
		rules: {
			ModelLoadError: onMessage(t('🤖', 'Model Loading Error')),
			FfmpegNotFoundError: () => ({
				title: t('🛠️', 'FFmpeg Not Installed'),
				description: `${engine} requires FFmpeg to convert audio formats. Please install FFmpeg or switch to native recording at 16kHz.`,
				action: INSTALL_FFMPEG
			}),
			AudioReadError: onMessage(t('🔊', 'Audio Read Error')),
			TranscriptionError: onMessage(t('❌', 'Transcription Error'))
		}
	};
};
