/** What the tray shows for each state: its icon (a file of the bundled `recorder-state-icons`) and label. */
export const TRAY_STATES = {
	IDLE: { icon: 'gray_circle.png', label: '⚪ Ready' },
	RECORDING: { icon: 'green_circle.png', label: '🟢 Listening' },
	TRANSCRIBING: { icon: 'orange_circle.png', label: '🟠 Transcribing' },
	PASTED: { icon: 'blue_circle.png', label: '🔵 Pasted' },
	ERROR: { icon: 'red_large_square.png', label: '🔴 Error' }
} as const;

export type TrayState = keyof typeof TRAY_STATES;

export const TRAY_ID = 'voxquill-tray';
export const ICON_FOLDER = 'recorder-state-icons';

export type TrayContext = {
	state: TrayState;
	shortcut: string;
	model: string;
	autoPaste: boolean;
};

export const initialTrayContext = (): TrayContext => ({
	state: 'IDLE',
	shortcut: 'Command+Shift+F8',
	model: 'tiny.en',
	autoPaste: true
});

export type TrayMenuItem = { id: string; text: string; enabled: boolean };

export const trayTooltip = (state: TrayState): string => `VoxQuill — ${TRAY_STATES[state].label}`;

// Drawn as disabled items rather than system separators, so every host shows the same line.
const RULE = '─'.repeat(13);

/** The tray's menu, top to bottom, for the given context. */
export function trayMenu(ctx: TrayContext): TrayMenuItem[] {
	return [
		{ id: 'title', text: 'VoxQuill', enabled: false },
		{ id: 'state', text: `State: ${TRAY_STATES[ctx.state].label}`, enabled: false },
		{ id: 'shortcut', text: `Trigger: ${ctx.shortcut}`, enabled: false },
		{ id: 'model', text: `Model: ${ctx.model}`, enabled: false },
		{ id: 'autopaste', text: `Auto-paste: ${ctx.autoPaste ? 'On' : 'Off'}`, enabled: false },
		{ id: 'sep1', text: RULE, enabled: false },
		{ id: 'open', text: 'Open VoxQuill', enabled: true },
		{ id: 'dictate', text: 'Start Dictation', enabled: true },
		{ id: 'sep2', text: RULE, enabled: false },
		{ id: 'quit', text: 'Quit VoxQuill', enabled: true }
	];
}
