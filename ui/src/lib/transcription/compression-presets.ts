import { DEFAULT_COMPRESSION_OPTIONS } from '$lib/settings/workspace-settings';

export const COMPRESSION_PRESETS = [
	{
		label: 'Recommended',
		icon: '🎯',
		description: 'Best for speech with silence removal',
		options: DEFAULT_COMPRESSION_OPTIONS
	},
	{
		label: 'Preserve Audio',
		icon: '📼',
		description: 'Compress but keep all audio',
		options: '-c:a libopus -b:a 32k -ar 16000 -ac 1 -compression_level 10'
	},
	{
		label: 'Smallest',
		icon: '🗜️',
		description: 'Maximum compression with silence removal',
		options: DEFAULT_COMPRESSION_OPTIONS.replace('-b:a 32k', '-b:a 16k')
	},
	{
		label: 'MP3',
		icon: '✅',
		description: 'Universal compatibility',
		options: '-c:a libmp3lame -b:a 32k -ar 16000 -ac 1 -q:a 9'
	}
] as const;
