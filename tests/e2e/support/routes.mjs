// Every address of the main window with the name its title and heading carry ("<name> - VoxQuill").
export const ROUTES = [
	['/recordings', 'Recordings'],
	['/transformations', 'Transformations'],
	['/transformations/new', 'New Transformation'],
	['/settings', 'Settings'],
	['/settings/recording', 'Recording Settings'],
	['/settings/transcription', 'Transcription Settings'],
	['/settings/api-keys', 'API Keys'],
	['/settings/sound', 'Sound Settings'],
	['/settings/analytics', 'Analytics Settings'],
	['/settings/about', 'About'],
	['/settings/shortcuts/local', 'Local Shortcuts'],
	['/settings/shortcuts/global', 'Global Shortcuts'],
	['/macos-enable-accessibility', 'MacOS Accessibility'],
	['/install-ffmpeg', 'Install FFmpeg'],
	['/desktop-app', 'Desktop App'],
	['/global-shortcut', 'Global Shortcut'],
	['/debug', 'Debug'],
	['/debug/settings-test', 'Settings Diagnostics']
];
