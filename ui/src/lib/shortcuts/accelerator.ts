/** Accelerators: the "Modifier+...+Key" texts the system-wide shortcuts are registered with. */
import { defineErrors } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import type { KeyGroup } from './keys';

const digits = Array.from({ length: 10 }, (_, i) => String(i));
const letters = Array.from({ length: 26 }, (_, i) => String.fromCharCode(65 + i));

export const ACCELERATOR_KEY_GROUPS: readonly KeyGroup[] = [
	{
		name: 'Modifiers',
		description: 'Modifier keys for global shortcuts',
		keys: ['Command', 'Cmd', 'Control', 'Ctrl', 'Alt', 'Option', 'AltGr', 'Shift', 'Super', 'Meta']
	},
	{ name: 'Letters', description: 'Uppercase letters A-Z', keys: letters },
	{ name: 'Numbers', description: 'Number keys 0-9', keys: digits },
	{
		name: 'Function Keys',
		description: 'F1-F24 function keys',
		keys: Array.from({ length: 24 }, (_, i) => `F${i + 1}`)
	},
	{
		name: 'Punctuation',
		description: 'Symbol and punctuation keys',
		keys: [...')!@#$%^&*(:;+=<,_->.?/~', '\u0060', ...'{][|\\}"\'']
	},
	{
		name: 'Special Keys',
		description: 'Navigation and control keys',
		keys: [
			'Plus',
			'Space',
			'Tab',
			'Capslock',
			'Numlock',
			'Scrolllock',
			'Backspace',
			'Delete',
			'Insert',
			'Return',
			'Enter',
			'Up',
			'Down',
			'Left',
			'Right',
			'Home',
			'End',
			'PageUp',
			'PageDown',
			'Escape',
			'Esc',
			'VolumeUp',
			'VolumeDown',
			'VolumeMute',
			'MediaNextTrack',
			'MediaPreviousTrack',
			'MediaStop',
			'MediaPlayPause',
			'PrintScreen'
		]
	},
	{
		name: 'Numpad Keys',
		description: 'Numeric keypad keys',
		keys: [...digits.map((d) => `num${d}`), 'numdec', 'numadd', 'numsub', 'nummult', 'numdiv']
	}
];

const MODIFIERS = new Set(ACCELERATOR_KEY_GROUPS[0].keys);
const KEYS = new Set(ACCELERATOR_KEY_GROUPS.slice(1).flatMap((g) => g.keys));
const PUNCTUATION = new Set(ACCELERATOR_KEY_GROUPS.find((g) => g.name === 'Punctuation')!.keys);

/** Modifiers, then one key, joined by "+"; no modifier twice; the modifiers' order is free. */
export function isValidAccelerator(accelerator: string): boolean {
	const parts = accelerator.split('+');
	const key = parts.pop()!;
	if (!KEYS.has(key)) return false;
	return parts.every((p) => MODIFIERS.has(p)) && new Set(parts).size === parts.length;
}

const WEIGHTS: Readonly<Record<string, number>> = {
	Command: 1,
	Cmd: 1,
	Control: 1,
	Ctrl: 1,
	Alt: 2,
	Option: 2,
	AltGr: 3,
	Shift: 4,
	Super: 5,
	Meta: 5
};

const NAMED_KEYS: Readonly<Record<string, string>> = {
	arrowup: 'Up',
	arrowdown: 'Down',
	arrowleft: 'Left',
	arrowright: 'Right',
	' ': 'Space',
	enter: 'Enter',
	tab: 'Tab',
	escape: 'Escape',
	backspace: 'Backspace',
	delete: 'Delete',
	insert: 'Insert',
	home: 'Home',
	end: 'End',
	pageup: 'PageUp',
	pagedown: 'PageDown',
	printscreen: 'PrintScreen',
	volumeup: 'VolumeUp',
	volumedown: 'VolumeDown',
	volumemute: 'VolumeMute',
	mediaplaypause: 'MediaPlayPause',
	mediastop: 'MediaStop',
	mediatracknext: 'MediaNextTrack',
	mediatrackprevious: 'MediaPreviousTrack',
	capslock: 'Capslock',
	numlock: 'Numlock',
	scrolllock: 'Scrolllock'
};

/** The accelerator key of a keyboard-event key, or null. */
export function acceleratorKey(key: string): string | null {
	if (/^[a-z]$/.test(key)) return key.toUpperCase();
	if (/^[0-9]$/.test(key)) return key;
	if (/^f\d{1,2}$/.test(key)) return key.toUpperCase();
	if (Object.hasOwn(NAMED_KEYS, key)) return NAMED_KEYS[key];
	return PUNCTUATION.has(key) ? key : null;
}

/** The accelerator modifier of a keyboard-event key: a name, null for none, undefined for "not a modifier". */
export function acceleratorModifier(key: string, mac: boolean): string | null | undefined {
	switch (key) {
		case 'control':
			return 'Control';
		case 'shift':
			return 'Shift';
		case 'alt':
			return mac ? 'Option' : 'Alt';
		case 'meta':
			return mac ? 'Command' : 'Super';
		case 'altgraph':
			return mac ? null : 'AltGr';
		case 'super':
			return 'Super';
		case 'fn':
			return null;
		default:
			return undefined;
	}
}

export type AcceleratorError =
	| { name: 'NoKeyCode'; message: string }
	| { name: 'MultipleKeyCodes'; message: string }
	| { name: 'GeneratedInvalid'; message: string; accelerator: string };

const Errors = defineErrors<{ NoKeyCode: object; MultipleKeyCodes: object; GeneratedInvalid: { accelerator: string } }>(
	['NoKeyCode', 'MultipleKeyCodes', 'GeneratedInvalid']
);

/** The accelerator for keys the recorder collected (lower-case keyboard-event keys). */
export function pressedKeysToAccelerator(keys: readonly string[], mac: boolean): Result<string, AcceleratorError> {
	const modifiers: string[] = [];
	const codes: string[] = [];
	for (const key of keys) {
		const modifier = acceleratorModifier(key, mac);
		if (modifier !== undefined) {
			if (modifier !== null) modifiers.push(modifier);
			continue;
		}
		const code = acceleratorKey(key);
		if (code !== null) codes.push(code);
	}
	if (codes.length === 0) return Errors.NoKeyCode({ message: 'No valid key code found in pressed keys' });
	if (codes.length > 1) return Errors.MultipleKeyCodes({ message: 'Multiple key codes not allowed in accelerator' });
	// Array.prototype.sort is stable: modifiers of equal weight keep the order they were pressed in.
	const weight = (m: string) => WEIGHTS[m] ?? 99;
	const accelerator = [...modifiers.sort((a, b) => weight(a) - weight(b)), codes[0]].join('+');
	if (!isValidAccelerator(accelerator)) {
		return Errors.GeneratedInvalid({ message: `Generated invalid accelerator: ${accelerator}`, accelerator });
	}
	return Ok(accelerator);
}

/** Stored texts may still carry the platform token; the system is given the real modifier. */
export const resolveCommandOrControl = (accelerator: string, mac: boolean): string =>
	accelerator.replace('CommandOrControl', mac ? 'Command' : 'Control');
