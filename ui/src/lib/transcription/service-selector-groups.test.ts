import { describe, expect, it } from 'vitest';
import { serviceSelectorGroups, type ServiceSelectorInput } from './service-selector-groups';

function setup(over: Partial<ServiceSelectorInput> = {}) {
	const chosen: unknown[] = [];
	const toggled: string[] = [];
	const device: Record<string, string> = {
		'apiKeys.openai': 'sk-x',
		'transcription.whispercpp.modelPath': '/m/ggml-base.en.bin'
	};
	const workspace: Record<string, string> = {
		'transcription.openai.model': 'whisper-1',
		'transcription.groq.model': 'whisper-large-v3-turbo'
	};
	const groups = serviceSelectorGroups({
		current: 'OpenAI',
		deviceSetting: (k) => device[k] ?? '',
		setting: (k) => workspace[k],
		expanded: new Set(['OpenAI']),
		toggle: (s) => void toggled.push(s),
		choose: (s, model) => void chosen.push(model ? [s, model.key, model.name] : [s]),
		configure: () => {},
		...over
	});
	const cloud = groups.find((g) => g.heading === 'Cloud')!.entries;
	return { groups, cloud, chosen, toggled };
}

describe('header service list', () => {
	it('an open cloud service lists its models with their cost; choosing one sets the service and its model key', () => {
		const { cloud, chosen, toggled } = setup();
		const rows = cloud.map((e) => [e.label, e.detail, e.selected ?? false]);
		expect(rows.slice(0, 6)).toEqual([
			['Groq', 'API key required', false],
			['OpenAI', 'whisper-1', true],
			['whisper-1', '$0.36/hour', true],
			['gpt-4o-transcribe', '$0.36/hour', false],
			['gpt-4o-mini-transcribe', '$0.18/hour', false],
			['ElevenLabs', 'API key required', false]
		]);
		cloud.find((e) => e.label === 'gpt-4o-mini-transcribe')!.onSelect();
		cloud.find((e) => e.label === 'Groq')!.onSelect();
		expect(chosen).toEqual([['OpenAI', 'transcription.openai.model', 'gpt-4o-mini-transcribe']]);
		expect(toggled).toEqual(['Groq']);
	});

	it('a closed service shows no models; local and self-hosted entries select their service at once', () => {
		const { groups, cloud, chosen } = setup({ expanded: new Set(), current: 'whispercpp' });
		expect(cloud.map((e) => e.label)).toEqual(['Groq', 'OpenAI', 'ElevenLabs', 'Deepgram', 'Mistral AI']);
		const local = groups.find((g) => g.heading === 'Local')!.entries;
		expect(local.map((e) => e.detail)).toEqual(['ggml-base.en.bin', 'Model file required', 'Model file required']);
		groups.find((g) => g.heading === 'Self-Hosted')!.entries[0].onSelect();
		expect(chosen).toEqual([['speaches']]);
	});
});
