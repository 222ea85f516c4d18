import { TRANSCRIPTION_SERVICE_INFO, isServiceConfigured, type Kind } from '$lib/transcription/service-catalogue';

const WHAT: Record<Kind, string> = { cloud: 'API key', 'self-hosted': 'server URL', local: 'model file' };

export type WelcomeMessage = { title: string; description: string; href: string; label: string };

/** The first-run message for the selected service, or null when it is ready to use. */
export function welcomeMessage(service: string, setting: (key: string) => unknown): WelcomeMessage | null {
	const info = (TRANSCRIPTION_SERVICE_INFO as Record<string, { name: string; kind: Kind } | undefined>)[service];
	const base = { title: 'Welcome to VoxQuill!', href: '/settings/transcription', label: 'Configure' };
	if (!info) return { ...base, description: 'Please select a transcription service to get started.' };
	if (isServiceConfigured(service, setting)) return null;
	return { ...base, description: `Please configure your ${info.name} ${WHAT[info.kind]} to get started.` };
}
