import type { WorkspaceSettingKey } from '$lib/settings/workspace-settings';
import type { DeviceConfigKey } from '$lib/settings/device-config-definitions';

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
