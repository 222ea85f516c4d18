// Every address of the main window with the name its title carries ("<name> - VoxQuill") and its
// heading, when that differs from the name.
export const ROUTES = [
	['/recordings', 'All Recordings', 'Recordings'],
	['/transformations', 'All Transformations', 'Transformations'],
	['/transformations/new', 'New Transformation', 'Create Transformation'],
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
