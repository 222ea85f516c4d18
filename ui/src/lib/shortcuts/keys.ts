/** Keys as the interface sees them: keyboard-event keys in lower case, and how bindings show. */

export type KeyGroup = { name: string; description: string; keys: readonly string[] };

const range = (from: string, to: string) =>
	Array.from({ length: to.charCodeAt(0) - from.charCodeAt(0) + 1 }, (_, i) =>
		String.fromCharCode(from.charCodeAt(0) + i)
	);
const numbered = (prefix: string, from: number, to: number) =>
	Array.from({ length: to - from + 1 }, (_, i) => `${prefix}${from + i}`);

const GRAVE = '\u0060';

/** Every key the local matcher reacts to and the key recorder accepts. */
export const LOCAL_KEY_GROUPS: readonly KeyGroup[] = [
	{
		name: 'Modifiers',
		description: 'Hold with other keys',
		keys: ['control', 'shift', 'alt', 'meta', 'altgraph', 'capslock', 'numlock', 'scrolllock', 'fn', 'fnlock', 'super']
	},
	{ name: 'Letters', description: 'Any letter A-Z', keys: range('a', 'z') },
	{ name: 'Numbers', description: 'Number keys 0-9', keys: range('0', '9') },
	{
		name: 'Symbols & Punctuation',
		description: 'Common symbols and punctuation',
		keys: [GRAVE, ...'~!@#$%^&*()-_=+[{]}\\|;:\'",<.>/?']
	},
	{ name: 'Whitespace', description: 'Space, enter, and tab keys', keys: [' ', 'enter', 'tab'] },
	{
		name: 'Navigation',
		description: 'Arrow and positioning keys',
		keys: ['arrowleft', 'arrowright', 'arrowup', 'arrowdown', 'home', 'end', 'pageup', 'pagedown']
	},
	{
		name: 'Editing',
		description: 'Text editing keys',
		keys: ['backspace', 'delete', 'insert', 'clear', 'copy', 'cut', 'paste', 'redo', 'undo']
	},
	{ name: 'Function Keys', description: 'F1-F24 function keys', keys: numbered('f', 1, 24) },
	{
		name: 'Special Keys',
		description: 'System and browser keys',
		keys: ['escape', 'contextmenu', 'pause', 'break', 'printscreen', 'help']
	},
	{
		name: 'Media Keys',
		description: 'Media control keys',
		keys: [
			'mediaplaypause',
			'mediaplay',
			'mediapause',
			'mediastop',
			'mediatracknext',
			'mediatrackprevious',
			'volumeup',
			'volumedown',
			'volumemute'
		]
	},
	{
		name: 'Other Keys',
		description: 'Additional special keys',
		keys: [
			'dead',
			'compose',
			'accept',
			'again',
			'attn',
			'cancel',
			'execute',
			'find',
			'finish',
			'props',
			'select',
			'zoomout',
			'zoomin'
		]
	}
];

const LOCAL_KEYS = new Set(LOCAL_KEY_GROUPS.flatMap((g) => g.keys));
export const isSupportedKey = (key: string): boolean => LOCAL_KEYS.has(key);

/** On macOS, Option+key types a character instead of naming the key; this maps it back. */
export const OPTION_KEY_CHARACTER_MAP: Readonly<Record<string, string>> = {
	å: 'a',
	'∫': 'b',
	ç: 'c',
	'∂': 'd',
	ƒ: 'f',
	'©': 'g',
	'˙': 'h',
	'∆': 'j',
	'˚': 'k',
	'¬': 'l',
	µ: 'm',
	ø: 'o',
	π: 'p',
	œ: 'q',
	'®': 'r',
	ß: 's',
	'†': 't',
	'√': 'v',
	'∑': 'w',
	'≈': 'x',
	'¥': 'y',
	Ω: 'z',
	º: '0',
	'¡': '1',
	'™': '2',
	'£': '3',
	'¢': '4',
	'•': '8',
	ª: '9',
	'"': '[',
	"'": ']',
	'–': '-',
	'÷': '/',
	'≥': '.',
	'≤': ','
};

/** Option with these makes a dead key: such chords may not record and are only warned about. */
export const OPTION_DEAD_KEYS = ['e', 'i', 'n', 'u', GRAVE] as const;

export const normalizeOptionKeyCharacter = (key: string): string =>
	key.length === 1 ? (OPTION_KEY_CHARACTER_MAP[key] ?? key) : key;

/** A keyboard event's key as the matchers compare it. */
export function eventKey(rawKey: string, held: readonly string[], mac: boolean): string {
	const key = rawKey.toLowerCase();
	return mac && held.includes('alt') ? normalizeOptionKeyCharacter(key) : key;
}

export const shortcutStringToArray = (binding: string): string[] => binding.split('+').map((k) => k.toLowerCase());
export const arrayToShortcutString = (keys: readonly string[]): string => keys.map((k) => k.toLowerCase()).join('+');

/** Whether two stored bindings name the same set of keys (the matcher ignores their order). */
export function sameBinding(a: string, b: string): boolean {
	const norm = (s: string) => [...new Set(shortcutStringToArray(s))].sort().join('+');
	return norm(a) === norm(b);
}

const TEXT_INPUT_TYPES = new Set([
	'text',
	'password',
	'email',
	'url',
	'tel',
	'search',
	'number',
	'date',
	'time',
	'datetime-local',
	'month',
	'week'
]);

type MaybeElement =
	{ tagName?: string; type?: string; getAttribute?: (name: string) => string | null } | null | undefined;

/** Keys typed into a text field belong to the field, never to a shortcut. */
export function isTypingInInput(el: MaybeElement): boolean {
	if (!el?.tagName) return false;
	const tag = el.tagName.toUpperCase();
	if (tag === 'TEXTAREA') return true;
	if (tag === 'INPUT') return TEXT_INPUT_TYPES.has((el.type ?? 'text').toLowerCase());
	return el.getAttribute?.('contenteditable') === 'true' || el.getAttribute?.('role') === 'textbox';
}

const DISPLAY: Readonly<Record<string, string>> = {
	space: 'Space',
	enter: 'Enter',
	tab: 'Tab',
	control: 'Ctrl',
	shift: 'Shift',
	alt: 'Alt',
	meta: 'Cmd',
	altgraph: 'AltGr',
	capslock: 'CapsLock',
	numlock: 'NumLock',
	scrolllock: 'ScrollLock',
	fn: 'Fn',
	fnlock: 'FnLock',
	super: 'Super',
	arrowleft: '←',
	arrowright: '→',
	arrowup: '↑',
	arrowdown: '↓',
	home: 'Home',
	end: 'End',
	pageup: 'PgUp',
	pagedown: 'PgDn',
	backspace: '⌫',
	delete: 'Del',
	insert: 'Ins',
	clear: 'Clear',
	copy: 'Copy',
	cut: 'Cut',
	paste: 'Paste',
	redo: 'Redo',
	undo: 'Undo',
	escape: 'Esc',
	contextmenu: 'Menu',
	pause: 'Pause',
	break: 'Break',
	printscreen: 'PrtSc',
	help: 'Help',
	mediaplaypause: 'Play/Pause',
	mediaplay: 'Play',
	mediapause: 'Pause',
	mediastop: 'Stop',
	mediatracknext: 'Next Track',
	mediatrackprevious: 'Prev Track',
	volumeup: 'Vol+',
	volumedown: 'Vol-',
	volumemute: 'Mute',
	dead: 'Dead',
	compose: 'Compose',
	accept: 'Accept',
	again: 'Again',
	attn: 'Attn',
	cancel: 'Cancel',
	execute: 'Execute',
	find: 'Find',
	finish: 'Finish',
	props: 'Props',
	select: 'Select',
	zoomout: 'Zoom Out',
	zoomin: 'Zoom In'
};

/** A stored binding as people read it: "shift+p" shows as "Shift + P". */
export function formatBinding(binding: string): string {
	return binding
		.split('+')
		.map((part) => {
			const lower = part.toLowerCase();
			if (Object.hasOwn(DISPLAY, lower)) return DISPLAY[lower];
			if (/^[a-z]$/.test(lower) || /^f\d{1,2}$/.test(lower)) return part.toUpperCase();
			if (part.length > 1) return part[0].toUpperCase() + part.slice(1);
			return part;
		})
		.join(' + ');
}
