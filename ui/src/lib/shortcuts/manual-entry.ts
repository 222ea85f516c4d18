/** Shortcuts typed by hand ("ctrl+shift+a"): the names people write, turned into the keys a recorder hears. */
import { defineErrors } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import type { TriggerCommand } from '$lib/settings/workspace-settings';
import { acceleratorModifier } from './accelerator';
import { isSupportedKey } from './keys';
import { setGlobalShortcut, setLocalShortcut, type ShortcutDeps } from './registration';

// The usual ways of writing a modifier or a named key, as the keyboard event names it.
const ALIASES: Readonly<Record<string, string>> = {
	ctrl: 'control',
	cmd: 'meta',
	command: 'meta',
	option: 'alt',
	altgr: 'altgraph',
	space: ' ',
	return: 'enter',
	esc: 'escape',
	up: 'arrowup',
	down: 'arrowdown',
	left: 'arrowleft',
	right: 'arrowright'
};

export type ManualEntryError = { name: 'UnknownKey'; message: string; part: string };
const Errors = defineErrors<{ UnknownKey: { part: string } }>(['UnknownKey']);

/**
 * The keys of a typed shortcut, in lower case with the usual names mapped. Every part but the
 * last must be a modifier this kind of shortcut can register (a global shortcut cannot hold "fn",
 * for instance); a part that maps to nothing is refused rather than dropped, so what is
 * registered is always what was typed.
 */
export function manualEntryKeys(
	text: string,
	kind: 'local' | 'global',
	mac: boolean
): Result<string[], ManualEntryError> {
	const parts = text.split('+').map((p) => p.trim().toLowerCase());
	const keys = parts.map((p) => ALIASES[p] ?? p);
	for (const [i, key] of keys.entries()) {
		const last = i === keys.length - 1;
		const known = kind === 'local' ? isSupportedKey(key) : last || typeof acceleratorModifier(key, mac) === 'string';
		if (!known || key === '') {
			return Errors.UnknownKey({
				message: `"${parts[i]}" is not a key that can be part of this shortcut`,
				part: parts[i]
			});
		}
	}
	return Ok(keys);
}

/** Saves a typed shortcut as if its keys had been recorded; a part that maps to no key is refused. */
export async function enterShortcut(
	deps: ShortcutDeps,
	kind: 'local' | 'global',
	id: TriggerCommand,
	text: string
): Promise<void> {
	const keys = manualEntryKeys(text, kind, deps.mac);
	if (keys.error) {
		deps.notify.error({
			title: 'Invalid shortcut combination',
			description: `The key combination "${text}" is not valid. Please try a different combination.`,
			action: { type: 'more-details', error: keys.error }
		});
		return;
	}
	await (kind === 'local' ? setLocalShortcut : setGlobalShortcut)(deps, id, keys.data);
}
