import type { WorkspaceSettingKey } from '$lib/settings/workspace-settings';
import type { DeviceConfigKey } from '$lib/settings/device-config-definitions';

export type CloudService = 'OpenAI' | 'Groq' | 'Deepgram' | 'Mistral' | 'ElevenLabs';

type CloudInfo = {
	/** The heading of the model list ("{label} Model"). */
	label: string;
	modelKey: WorkspaceSettingKey;
	models: string[];
	docs: string;
	keys: DeviceConfigKey[];
};

/** The model list, the documentation page and the key fields of each cloud service. */
export const CLOUD_SERVICES: Record<CloudService, CloudInfo> = {
	OpenAI: {
		label: 'OpenAI',
		modelKey: 'transcription.openai.model',
		models: ['whisper-1', 'gpt-4o-transcribe', 'gpt-4o-mini-transcribe'],
		docs: 'https://platform.openai.com/docs/guides/speech-to-text',
		keys: ['apiKeys.openai', 'apiEndpoints.openai']
	},
	Groq: {
		label: 'Groq',
		modelKey: 'transcription.groq.model',
		models: ['whisper-large-v3-turbo', 'whisper-large-v3', 'distil-whisper-large-v3-en'],
		docs: 'https://console.groq.com/docs/speech-to-text',
		keys: ['apiKeys.groq', 'apiEndpoints.groq']
	},
	Deepgram: {
		label: 'Deepgram',
		modelKey: 'transcription.deepgram.model',
		models: ['nova-3', 'nova-2', 'nova', 'enhanced', 'base'],
		docs: 'https://developers.deepgram.com/docs/models-languages-overview',
		keys: ['apiKeys.deepgram']
	},
	Mistral: {
		label: 'Mistral',
		modelKey: 'transcription.mistral.model',
		models: ['voxtral-mini-latest', 'voxtral-mini-2507'],
		docs: 'https://docs.mistral.ai/capabilities/audio/',
		keys: ['apiKeys.mistral']
	},
	ElevenLabs: {
		label: 'ElevenLabs',
		modelKey: 'transcription.elevenlabs.model',
		models: ['scribe_v2', 'scribe_v1', 'scribe_v1_experimental'],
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
