// Every address of the main window with the name its title and heading carry ("<name> - VoxQuill"),
// and where a page differs, its own `title` and `heading` (null: the page shows no heading).
export const ROUTES = [
	['/recordings', 'All Recordings', { heading: 'Recordings' }],
	['/transformations', 'All Transformations', { heading: 'Transformations' }],
	['/transformations/new', 'New Transformation', { heading: 'Create Transformation' }],
	['/settings', 'Settings', { heading: 'General' }],
	['/settings/recording', 'Recording Settings', { heading: 'Recording' }],
	['/settings/transcription', 'Transcription Settings', { heading: 'Transcription' }],
	['/settings/api-keys', 'API Keys'],
	['/settings/sound', 'Sound Settings', { heading: 'Sound' }],
	['/settings/analytics', 'Analytics Settings', { heading: 'Analytics' }],
	['/settings/about', 'About & Credits'],
	['/settings/shortcuts/local', 'Local Shortcuts'],
	['/settings/shortcuts/global', 'Global Shortcuts'],
	['/macos-enable-accessibility', 'MacOS Accessibility'],
	['/install-ffmpeg', 'Install FFmpeg'],
	['/desktop-app', 'Download Desktop App', { heading: 'VoxQuill Desktop' }],
	['/global-shortcut', 'Change Global Keyboard Shortcut', { title: 'Change Global Keyboard Shortcut', heading: 'Change Your Global Keyboard Shortcut' }],
	['/debug', 'Debug', { heading: null }],
	['/debug/settings-test', 'Settings Diagnostics', { heading: '🧪 Settings Diagnostics & Boundary Test Suite' }]
];

/** The document title and the heading (or null) a route shows. */
export const routeTitle = ([, name, own]) => own?.title ?? `${name} - VoxQuill`;
export const routeHeading = ([, name, own]) => (own && 'heading' in own ? own.heading : name);
