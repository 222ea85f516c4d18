import type { TRANSCRIPTION_SERVICES, WorkspaceSettingKey } from '$lib/settings/workspace-settings';
import type { DeviceConfigKey } from '$lib/settings/device-config-definitions';

/**
 * The one catalogue of transcription services: what every screen, the welcome message and the
 * service table read. The services' ids are the values of the `transcription.service` setting.
 */
export type TranscriptionService = (typeof TRANSCRIPTION_SERVICES)[number];

export type Kind = 'cloud' | 'self-hosted' | 'local';

/** Each transcription service's display name, kind, and the device setting that configures it. */
export const TRANSCRIPTION_SERVICE_INFO: Record<TranscriptionService, { name: string; kind: Kind; setting: string }> = {
	whispercpp: { name: 'Whisper C++', kind: 'local', setting: 'transcription.whispercpp.modelPath' },
	parakeet: { name: 'Parakeet', kind: 'local', setting: 'transcription.parakeet.modelPath' },
	moonshine: { name: 'Moonshine', kind: 'local', setting: 'transcription.moonshine.modelPath' },
	Groq: { name: 'Groq', kind: 'cloud', setting: 'apiKeys.groq' },
	OpenAI: { name: 'OpenAI', kind: 'cloud', setting: 'apiKeys.openai' },
	ElevenLabs: { name: 'ElevenLabs', kind: 'cloud', setting: 'apiKeys.elevenlabs' },
	Deepgram: { name: 'Deepgram', kind: 'cloud', setting: 'apiKeys.deepgram' },
	Mistral: { name: 'Mistral AI', kind: 'cloud', setting: 'apiKeys.mistral' },
	speaches: { name: 'Speaches', kind: 'self-hosted', setting: 'transcription.speaches.baseUrl' }
};

export const isLocalService = (service: string): boolean =>
	(TRANSCRIPTION_SERVICE_INFO as Record<string, { kind: Kind } | undefined>)[service]?.kind === 'local';

export const isServiceConfigured = (service: string, setting: (key: string) => unknown): boolean => {
	const info = (TRANSCRIPTION_SERVICE_INFO as Record<string, { setting: string } | undefined>)[service];
	if (!info) return false;
	const value = setting(info.setting);
	return typeof value === 'string' ? value.trim() !== '' : value != null;
};

export type CloudService = 'OpenAI' | 'Groq' | 'Deepgram' | 'Mistral' | 'ElevenLabs';

type CloudInfo = {
	/** The heading of the model list ("{label} Model"). */
	label: string;
	modelKey: WorkspaceSettingKey;
	/** Each model with its list price, as the service selector shows it. */
	models: { name: string; cost: string }[];
	docs: string;
	keys: DeviceConfigKey[];
};

/** The model list, the documentation page and the key fields of each cloud service. */
export const CLOUD_SERVICES: Record<CloudService, CloudInfo> = {
	OpenAI: {
		label: 'OpenAI',
		modelKey: 'transcription.openai.model',
		models: [
			{ name: 'whisper-1', cost: '$0.36/hour' },
			{ name: 'gpt-4o-transcribe', cost: '$0.36/hour' },
			{ name: 'gpt-4o-mini-transcribe', cost: '$0.18/hour' }
		],
		docs: 'https://platform.openai.com/docs/guides/speech-to-text',
		keys: ['apiKeys.openai', 'apiEndpoints.openai']
	},
	Groq: {
		label: 'Groq',
		modelKey: 'transcription.groq.model',
		models: [
			{ name: 'whisper-large-v3-turbo', cost: '$0.04/hour' },
			{ name: 'whisper-large-v3', cost: '$0.111/hour' },
			{ name: 'distil-whisper-large-v3-en', cost: '$0.02/hour' }
		],
		docs: 'https://console.groq.com/docs/speech-to-text',
		keys: ['apiKeys.groq', 'apiEndpoints.groq']
	},
	Deepgram: {
		label: 'Deepgram',
		modelKey: 'transcription.deepgram.model',
		models: [
			{ name: 'nova-3', cost: '$0.26/hour' },
			{ name: 'nova-2', cost: '$0.26/hour' },
			{ name: 'nova', cost: '$0.26/hour' },
			{ name: 'enhanced', cost: '$0.87/hour' },
			{ name: 'base', cost: '$0.75/hour' }
		],
		docs: 'https://developers.deepgram.com/docs/models-languages-overview',
		keys: ['apiKeys.deepgram']
	},
	Mistral: {
		label: 'Mistral',
		modelKey: 'transcription.mistral.model',
		models: [
			{ name: 'voxtral-mini-latest', cost: '$0.06/hour' },
			{ name: 'voxtral-mini-2507', cost: '$0.06/hour' }
		],
		docs: 'https://docs.mistral.ai/capabilities/audio/',
		keys: ['apiKeys.mistral']
	},
	ElevenLabs: {
		label: 'ElevenLabs',
		modelKey: 'transcription.elevenlabs.model',
		models: [
			{ name: 'scribe_v2', cost: '$0.40/hour' },
			{ name: 'scribe_v1', cost: '$0.40/hour' },
			{ name: 'scribe_v1_experimental', cost: '$0.40/hour' }
		],
		docs: 'https://elevenlabs.io/docs/capabilities/speech-to-text',
		keys: ['apiKeys.elevenlabs']
	}
};

export const isCloudService = (service: string): service is CloudService => service in CLOUD_SERVICES;

/** What a service can be told besides the audio. */
export function capabilities(service: string): { prompt: boolean; temperature: boolean; language: boolean } {
	if (service === 'parakeet' || service === 'moonshine') return { prompt: false, temperature: false, language: false };
	if (service === 'whispercpp') return { prompt: true, temperature: false, language: true };
	return { prompt: true, temperature: true, language: true };
}
