import type { ApiKeyName } from '$lib/settings/device-config-definitions';

export type ApiKeyVendor = {
	key: ApiKeyName;
	label: string;
	vendor: string;
	/** Where the vendor shows its keys. */
	keysPage: string | null;
	help?: string;
	endpoint?: {
		key: 'apiEndpoints.openai' | 'apiEndpoints.groq' | 'completion.custom.baseUrl';
		label: string;
		placeholder: string;
	};
};

const vendors = {
	groq: {
		key: 'apiKeys.groq',
		label: 'Groq API Key',
		vendor: 'Groq',
		keysPage: 'https://console.groq.com/keys',
		endpoint: {
			key: 'apiEndpoints.groq',
			label: 'Groq Base URL',
			placeholder: 'https://api.groq.com/openai/v1 (default)'
		}
	},
	openai: {
		key: 'apiKeys.openai',
		label: 'OpenAI API Key',
		vendor: 'OpenAI',
		keysPage: 'https://platform.openai.com/api-keys',
		endpoint: {
			key: 'apiEndpoints.openai',
			label: 'OpenAI Base URL',
			placeholder: 'https://api.openai.com/v1 (default)'
		}
	},
	elevenlabs: {
		key: 'apiKeys.elevenlabs',
		label: 'ElevenLabs API Key',
		vendor: 'ElevenLabs',
		keysPage: 'https://elevenlabs.io/app/settings/api-keys'
	},
	deepgram: {
		key: 'apiKeys.deepgram',
		label: 'Deepgram API Key',
		vendor: 'Deepgram',
		keysPage: 'https://console.deepgram.com/'
	},
	mistral: {
		key: 'apiKeys.mistral',
		label: 'Mistral AI API Key',
		vendor: 'Mistral AI',
		keysPage: 'https://console.mistral.ai/api-keys'
	},
	google: {
		key: 'apiKeys.google',
		label: 'Google API Key',
		vendor: 'Google',
		keysPage: 'https://aistudio.google.com/app/apikey'
	},
	anthropic: {
		key: 'apiKeys.anthropic',
		label: 'Anthropic API Key',
		vendor: 'Anthropic',
		keysPage: 'https://console.anthropic.com/settings/keys'
	},
	openrouter: {
		key: 'apiKeys.openrouter',
		label: 'OpenRouter API Key',
		vendor: 'OpenRouter',
		keysPage: 'https://openrouter.ai/settings/keys'
	},
	custom: {
		key: 'apiKeys.custom',
		label: 'Custom API Key',
		vendor: 'Custom',
		keysPage: null,
		help: 'Leave empty if not required',
		endpoint: {
			key: 'completion.custom.baseUrl',
			label: 'Custom API Base URL',
			placeholder: 'http://localhost:11434/v1'
		}
	}
} satisfies Record<string, ApiKeyVendor>;

export const API_KEY_VENDORS: Record<ApiKeyName, ApiKeyVendor> = Object.fromEntries(
	Object.values(vendors).map((v) => [v.key, v])
) as Record<ApiKeyName, ApiKeyVendor>;

/** The tabs of the API-keys page, each with its vendors in order. */
export const API_KEY_TABS: { value: string; label: string; vendors: ApiKeyVendor[] }[] = [
	{
		value: 'all',
		label: 'All',
		vendors: [
			vendors.groq,
			vendors.openai,
			vendors.elevenlabs,
			vendors.deepgram,
			vendors.mistral,
			vendors.google,
			vendors.anthropic,
			vendors.openrouter,
			vendors.custom
		]
	},
	{
		value: 'transcription',
		label: 'Transcription',
		vendors: [vendors.groq, vendors.openai, vendors.elevenlabs, vendors.deepgram, vendors.mistral]
	},
	{
		value: 'transformation',
		label: 'Transformation',
		vendors: [
			vendors.google,
			vendors.anthropic,
			vendors.openai,
			vendors.groq,
			vendors.mistral,
			vendors.openrouter,
			vendors.custom
		]
	}
];
