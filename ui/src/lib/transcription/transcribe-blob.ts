import { CorvaneErr, type CorvaneError } from '$lib/result/corvane-error';
import { extractErrorMessage } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import type { AnalyticsEvent } from '$lib/services/analytics/analytics-service';
import type { DeviceConfig, DeviceConfigKey } from '$lib/settings/device-config-definitions';
import type { WorkspaceSettingKey, WorkspaceSettings } from '$lib/settings/workspace-settings';
import {
	deepgramErrorToCorvaneErr,
	elevenlabsErrorToCorvaneErr,
	groqErrorToCorvaneErr,
	mistralErrorToCorvaneErr,
	openaiErrorToCorvaneErr
} from './cloud/error-to-corvane';
import type { TranscriptionResult, TranscriptionServiceError } from './cloud/transcription-service-error';
import type { TranscriptionServices } from './cloud/transcription-services';
import { cleanWhisperHallucinations } from './clean-whisper-hallucinations';
import { getOutputLanguage } from './languages';
import type { LocalTranscriptionService } from './local/local-transcription-services';

export type AllTranscriptionServices = TranscriptionServices & {
	whispercpp: LocalTranscriptionService;
	parakeet: LocalTranscriptionService;
	moonshine: LocalTranscriptionService;
};

export type TranscribeBlobDeps = {
	setting: <K extends WorkspaceSettingKey>(key: K) => WorkspaceSettings[K];
	deviceSetting: <K extends DeviceConfigKey>(key: K) => DeviceConfig[K];
	services: AllTranscriptionServices;
	/** Absent where no FFmpeg can run (a plain browser): compression is then reported as failed. */
	compress: (blob: Blob, options: string) => Promise<Result<Blob, { message: string }>>;
	/** The user notifications (a toast, and the system notification while the window is hidden). */
	notify: Record<'info' | 'warning', (message: { title: string; description: string }) => unknown>;
	logEvent: (event: AnalyticsEvent) => unknown;
	now?: () => number;
};

type BaseOptions = { outputLanguage: string; prompt: string; temperature: string };
type Dispatch = (blob: Blob, base: BaseOptions) => Promise<Result<string, CorvaneError>>;

/** One row per service value: which wrapper runs, with which settings, and how its errors read. */
function dispatchTable({ services: s, setting, deviceSetting }: TranscribeBlobDeps): Record<string, Dispatch> {
	const mapped = async (
		result: Promise<TranscriptionResult>,
		toCorvane: (error: TranscriptionServiceError) => Result<never, CorvaneError>
	): Promise<Result<string, CorvaneError>> => {
		const r = await result;
		return r.error ? toCorvane(r.error) : r;
	};
	return {
		OpenAI: (blob, base) =>
			mapped(
				s.openai.transcribe(blob, {
					...base,
					apiKey: deviceSetting('apiKeys.openai'),
					modelName: setting('transcription.openai.model'),
					baseURL: deviceSetting('apiEndpoints.openai')
				}),
				openaiErrorToCorvaneErr
			),
		Groq: (blob, base) =>
			mapped(
				s.groq.transcribe(blob, {
					...base,
					apiKey: deviceSetting('apiKeys.groq'),
					modelName: setting('transcription.groq.model'),
					baseURL: deviceSetting('apiEndpoints.groq')
				}),
				groqErrorToCorvaneErr
			),
		speaches: (blob, base) =>
			s.speaches.transcribe(blob, {
				...base,
				modelId: deviceSetting('transcription.speaches.modelId'),
				baseUrl: deviceSetting('transcription.speaches.baseUrl')
			}),
		ElevenLabs: (blob, base) =>
			mapped(
				s.elevenlabs.transcribe(blob, {
					...base,
					apiKey: deviceSetting('apiKeys.elevenlabs'),
					modelName: setting('transcription.elevenlabs.model')
				}),
				elevenlabsErrorToCorvaneErr
			),
		Deepgram: (blob, base) =>
			mapped(
				s.deepgram.transcribe(blob, {
					...base,
					apiKey: deviceSetting('apiKeys.deepgram'),
					modelName: setting('transcription.deepgram.model')
				}),
				deepgramErrorToCorvaneErr
			),
		Mistral: (blob, base) =>
			mapped(
				s.mistral.transcribe(blob, {
					...base,
					apiKey: deviceSetting('apiKeys.mistral'),
					modelName: setting('transcription.mistral.model')
				}),
				mistralErrorToCorvaneErr
			),
		whispercpp: (blob, base) =>
			s.whispercpp.transcribe(blob, { ...base, modelPath: deviceSetting('transcription.whispercpp.modelPath') }),
		parakeet: (blob, base) =>
			s.parakeet.transcribe(blob, { ...base, modelPath: deviceSetting('transcription.parakeet.modelPath') }),
		moonshine: (blob, base) =>
			s.moonshine.transcribe(blob, { ...base, modelPath: deviceSetting('transcription.moonshine.modelPath') })
	};
}

/**
 * The one way audio becomes text, for every service: optional compression, the selected
 * service, analytics, and removal of the stock phrases models invent at the end of silence.
 */
export function createTranscribeBlob(deps: TranscribeBlobDeps) {
	const table = dispatchTable(deps);
	const now = deps.now ?? (() => Date.now());

	async function maybeCompress(blob: Blob, provider: string): Promise<Blob> {
		if (!deps.setting('transcription.compressionEnabled')) return blob;
		const compressed = await deps.compress(blob, deps.setting('transcription.compressionOptions'));
		if (compressed.error) {
			const message = extractErrorMessage(compressed.error);
			void deps.notify.warning({
				title: 'Audio compression failed',
				description: `${message}. Using original audio for transcription.`
			});
			deps.logEvent({ type: 'compression_failed', provider, error_message: message });
			return blob;
		}
		const result = compressed.data;
		const ratio = blob.size === 0 ? 0 : Math.round((1 - result.size / blob.size) * 100);
		void deps.notify.info({ title: 'Audio compressed', description: `Reduced file size by ${ratio}%` });
		deps.logEvent({
			type: 'compression_completed',
			provider,
			original_size: blob.size,
			compressed_size: result.size,
			compression_ratio: ratio
		});
		return result;
	}

	return async function transcribeBlob(blob: Blob): Promise<Result<string, CorvaneError>> {
		const provider = deps.setting('transcription.service') as string;
		const start = now();
		deps.logEvent({ type: 'transcription_requested', provider });
		const audio = await maybeCompress(blob, provider);
		const base: BaseOptions = {
			outputLanguage: getOutputLanguage(deps.setting('transcription.language')),
			prompt: deps.setting('transcription.prompt'),
			temperature: String(deps.setting('transcription.temperature'))
		};
		const dispatch = Object.hasOwn(table, provider) ? table[provider] : undefined;
		const result = dispatch
			? await dispatch(audio, base)
			: CorvaneErr({
					title: '⚠️ No transcription service selected',
					description: 'Please select a transcription service in settings.'
				});
		const duration = now() - start;
		if (result.error) {
			deps.logEvent({
				type: 'transcription_failed',
				provider,
				error_title: result.error.title,
				error_description: result.error.description
			});
			return result;
		}
		deps.logEvent({ type: 'transcription_completed', provider, duration });
		return Ok(cleanWhisperHallucinations(result.data));
	};
}
