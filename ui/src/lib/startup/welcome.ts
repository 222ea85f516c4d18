import type { TRANSCRIPTION_SERVICES } from '$lib/settings/workspace-settings';

type TranscriptionService = (typeof TRANSCRIPTION_SERVICES)[number];

type Kind = 'cloud' | 'self-hosted' | 'local';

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

const WHAT: Record<Kind, string> = { cloud: 'API key', 'self-hosted': 'server URL', local: 'model file' };

export const isLocalService = (service: string): boolean =>
	(TRANSCRIPTION_SERVICE_INFO as Record<string, { kind: Kind } | undefined>)[service]?.kind === 'local';

export const isServiceConfigured = (service: string, setting: (key: string) => unknown): boolean => {
	const info = (TRANSCRIPTION_SERVICE_INFO as Record<string, { setting: string } | undefined>)[service];
	if (!info) return false;
	const value = setting(info.setting);
	return typeof value === 'string' ? value.trim() !== '' : value != null;
};

export type WelcomeMessage = { title: string; description: string; href: string; label: string };

/** The first-run message for the selected service, or null when it is ready to use. */
export function welcomeMessage(service: string, setting: (key: string) => unknown): WelcomeMessage | null {
	const info = (TRANSCRIPTION_SERVICE_INFO as Record<string, { name: string; kind: Kind } | undefined>)[service];
	const base = { title: 'Welcome to VoxQuill!', href: '/settings/transcription', label: 'Configure' };
	if (!info) return { ...base, description: 'Please select a transcription service to get started.' };
	if (isServiceConfigured(service, setting)) return null;
	return { ...base, description: `Please configure your ${info.name} ${WHAT[info.kind]} to get started.` };
}
