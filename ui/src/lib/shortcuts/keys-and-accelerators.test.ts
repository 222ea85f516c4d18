import { describe, expect, it } from 'vitest';
import { isValidAccelerator, pressedKeysToAccelerator, resolveCommandOrControl } from './accelerator';
import { formatBinding, isTypingInInput, normalizeOptionKeyCharacter, sameBinding } from './keys';

describe('accelerators', () => {
	it.each([
		['Command+Shift+F8', true],
		['F5', true],
		['Option+Space', true],
		['Command+Plus', true],
		["Control+Shift+'", true],
		['Shift+Control+A', true],
		['Alt+num5', true],
		['Command+Command+A', false],
		['Hyper+A', false],
		['Command+A+B', false],
		['command+a', false],
		['Control+', false],
		['Shift', false],
		['', false]
	])('%j valid: %s', (accelerator, valid) => {
		expect(isValidAccelerator(accelerator)).toBe(valid);
	});

	it.each([
		[['control', 'shift', 'a'], false, 'Control+Shift+A'],
		[['shift', 'meta', 'a'], true, 'Command+Shift+A'],
		[['shift', 'meta', 'a'], false, 'Shift+Super+A'],
		[['a', 'alt', 'control'], false, 'Control+Alt+A'],
		[['alt', ' '], true, 'Option+Space'],
		[['control', 'arrowup'], false, 'Control+Up'],
		[['fn', 'f12'], false, 'F12'],
		[['altgraph', 'contextmenu', '/'], false, 'AltGr+/']
	])('records %j (mac %s) as %s', (keys, mac, accelerator) => {
		expect(pressedKeysToAccelerator(keys, mac)).toEqual({ data: accelerator, error: null });
	});

	it.each([
		[['shift'], 'NoKeyCode', 'No valid key code found in pressed keys'],
		[['control', 'contextmenu'], 'NoKeyCode', 'No valid key code found in pressed keys'],
		[['a', 'b'], 'MultipleKeyCodes', 'Multiple key codes not allowed in accelerator'],
		[['meta', 'super', 'a'], 'GeneratedInvalid', 'Generated invalid accelerator: Super+Super+A']
	])('refuses %j with %s', (keys, name, message) => {
		expect(pressedKeysToAccelerator(keys, false).error).toMatchObject({ name, message });
	});

	it('replaces the platform token with the real modifier', () => {
		expect(resolveCommandOrControl('CommandOrControl+Shift+F9', false)).toBe('Control+Shift+F9');
		expect(resolveCommandOrControl('CommandOrControl+Shift+F9', true)).toBe('Command+Shift+F9');
	});
});

describe('local keys', () => {
	it.each([
		['Command+Shift+F8', 'Command + Shift + F8'],
		['shift+p', 'Shift + P'],
		['control+arrowup', 'Ctrl + ↑'],
		['meta+f11', 'Cmd + F11'],
		['alt+mediaplaypause', 'Alt + Play/Pause'],
		["Control+Shift+'", "Ctrl + Shift + '"]
	])('shows %j as %j', (binding, shown) => {
		expect(formatBinding(binding)).toBe(shown);
	});

	it('maps macOS Option characters back to their keys and keeps everything else', () => {
		expect(['®', '∂', '"', 'Enter', 'é', 'r'].map(normalizeOptionKeyCharacter)).toEqual([
			'r',
			'd',
			'[',
			'Enter',
			'é',
			'r'
		]);
	});

	it('counts bindings with the same keys in another order as the same', () => {
		expect(sameBinding('shift+a', 'a+shift')).toBe(true);
		expect(sameBinding('shift+a', 'A+Shift')).toBe(true);
		expect(sameBinding('shift+a', 'shift+b')).toBe(false);
		expect(sameBinding('a', 'shift+a')).toBe(false);
	});

	const el = (tagName: string, type?: string, attrs: Record<string, string> = {}) => ({
		tagName,
		type,
		getAttribute: (n: string) => attrs[n] ?? null
	});
	it.each([
		[el('INPUT', 'text'), true],
		[el('INPUT', 'search'), true],
		[el('INPUT', 'checkbox'), false],
		[el('TEXTAREA'), true],
		[el('DIV', undefined, { contenteditable: 'true' }), true],
		[el('DIV', undefined, { role: 'textbox' }), true],
		[el('BUTTON'), false],
		[null, false]
	])('typing into %j: %s', (element, typing) => {
		expect(isTypingInInput(element)).toBe(typing);
	});
});
