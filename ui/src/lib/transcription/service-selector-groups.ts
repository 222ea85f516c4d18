import type { WorkspaceSettingKey } from '$lib/settings/workspace-settings';
import type { CommandGroup } from '$lib/components/command-popover';
import { CLOUD_SERVICES, TRANSCRIPTION_SERVICE_INFO, isCloudService, isServiceConfigured } from './service-catalogue';

type Service = keyof typeof TRANSCRIPTION_SERVICE_INFO;

export type ServiceSelectorInput = {
	current: string;
	/** A device setting: the key, path or address that makes a service usable. */
	deviceSetting: (key: string) => unknown;
	/** A workspace setting: the model a cloud service uses. */
	setting: (key: WorkspaceSettingKey) => unknown;
	/** The cloud services whose model lists are open. */
	expanded: ReadonlySet<string>;
	toggle: (service: string) => void;
	/** Selects a service; for a cloud model also writes the service's model key. */
	choose: (service: string, model?: { key: WorkspaceSettingKey; name: string }) => void;
	configure: () => void;
};

const byKind = (kind: string) =>
	(Object.keys(TRANSCRIPTION_SERVICE_INFO) as Service[]).filter((s) => TRANSCRIPTION_SERVICE_INFO[s].kind === kind);

/** The header's service list: local engines, cloud services opening onto their models, self-hosted servers. */
export function serviceSelectorGroups(input: ServiceSelectorInput): CommandGroup[] {
	const { current, deviceSetting, setting, expanded } = input;
	const entry = (s: Service, detail: string) => ({
		value: s,
		label: TRANSCRIPTION_SERVICE_INFO[s].name,
		detail,
		selected: s === current,
		onSelect: () => input.choose(s)
	});
	const cloudEntries = byKind('cloud').flatMap((s) => {
		if (!isCloudService(s)) return [];
		const { modelKey, models } = CLOUD_SERVICES[s];
		const chosenModel = setting(modelKey);
		const open = expanded.has(s);
		const head = {
			...entry(
				s,
				!isServiceConfigured(s, deviceSetting) ? 'API key required' : s === current ? String(chosenModel ?? '') : ''
			),
			badge: open ? '▾' : '▸',
			keepOpen: true,
			onSelect: () => input.toggle(s)
		};
		if (!open) return [head];
		return [
			head,
			...models.map((m) => ({
				value: `${s}:${m.name}`,
				label: m.name,
				detail: m.cost,
				nested: true,
				selected: s === current && chosenModel === m.name,
				onSelect: () => input.choose(s, { key: modelKey, name: m.name })
			}))
		];
	});
	return [
		{
			heading: 'Local',
			entries: byKind('local').map((s) => {
				const path = String(deviceSetting(TRANSCRIPTION_SERVICE_INFO[s].setting) ?? '');
				return entry(s, path ? (path.split(/[\\/]/).pop() ?? path) : 'Model file required');
			})
		},
		{ heading: 'Cloud', entries: cloudEntries },
		{
			heading: 'Self-Hosted',
			entries: byKind('self-hosted').map((s) =>
				entry(s, String(deviceSetting(TRANSCRIPTION_SERVICE_INFO[s].setting) ?? '') || 'Server URL required')
			)
		},
		{ entries: [{ value: '__configure', label: 'Configure services', onSelect: input.configure }] }
	];
}
