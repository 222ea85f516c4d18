import type { NativeBridge } from '$lib/bridge';
import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';

type Tags = {
	ClipboardRead: { cause: unknown };
	ClipboardWrite: { cause: unknown };
	WriteToCursor: { cause: unknown };
	SimulateKeystroke: { cause: unknown };
	NotSupported: object;
};
const TextError = defineErrors<Tags>([
	'ClipboardRead',
	'ClipboardWrite',
	'WriteToCursor',
	'SimulateKeystroke',
	'NotSupported'
]);
export type TextServiceError = { [K in keyof Tags]: TaggedError<K, Tags[K]> }[keyof Tags];

/** Text in and out of other applications: the clipboard, the cursor and the Enter key. */
export interface TextService {
	readFromClipboard(): Promise<Result<string | null, TextServiceError>>;
	copyToClipboard(text: string): Promise<Result<void, TextServiceError>>;
	writeToCursor(text: string): Promise<Result<void, TextServiceError>>;
	simulateEnterKeystroke(): Promise<Result<void, TextServiceError>>;
}

const because = (what: string, cause: unknown) => `${what}: ${extractErrorMessage(cause)}`;

// The clipboard plugin rejects with this when the clipboard holds nothing that is text.
const NO_TEXT = 'The clipboard contains no text';

async function attempt<T>(run: () => Promise<T>, fail: (cause: unknown) => Result<never, TextServiceError>) {
	try {
		return Ok(await run());
	} catch (cause) {
		return fail(cause);
	}
}

const readFailed = (cause: unknown) =>
	TextError.ClipboardRead({ message: because('Failed to read from clipboard', cause), cause });
const writeFailed = (cause: unknown) =>
	TextError.ClipboardWrite({ message: because('Failed to write to clipboard', cause), cause });

/** The application's form: the clipboard plugin, and paste and Enter synthesised by the core. */
export function createTextServiceDesktop(
	bridge: NativeBridge,
	log: (message: string) => void = (m) => console.info(m)
): TextService {
	return {
		async readFromClipboard() {
			try {
				const text = await bridge.invoke('plugin:clipboard-manager|read_text');
				return Ok(text ?? null);
			} catch (cause) {
				if (extractErrorMessage(cause) === NO_TEXT) return Ok(null);
				return readFailed(cause);
			}
		},
		copyToClipboard: (text) =>
			attempt(async () => void (await bridge.invoke('plugin:clipboard-manager|write_text', { text })), writeFailed),
		writeToCursor: (text) =>
			attempt(
				async () => log(`[Paste] status: ${await bridge.invoke('write_text', { text })}`),
				(cause) =>
					TextError.WriteToCursor({ message: because('Failed to write text at cursor position', cause), cause })
			),
		simulateEnterKeystroke: () =>
			attempt(
				async () => void (await bridge.invoke('simulate_enter_keystroke')),
				(cause) => TextError.SimulateKeystroke({ message: because('Failed to simulate keystroke', cause), cause })
			)
	};
}

const notSupported = (operation: string) =>
	TextError.NotSupported({ message: `${operation} is not supported in this environment for security reasons.` });

/** A plain browser's form: the page's own clipboard, and no way to type into other programs. */
export function createTextServiceBrowser(
	clipboard: Pick<Clipboard, 'readText' | 'writeText'> = navigator.clipboard
): TextService {
	const copy = (text: string) => attempt(() => clipboard.writeText(text), writeFailed);
	return {
		readFromClipboard: () => attempt(async () => (await clipboard.readText()) ?? null, readFailed),
		copyToClipboard: copy,
		async writeToCursor(text) {
			await copy(text);
			return notSupported('Automatic paste');
		},
		simulateEnterKeystroke: async () => notSupported('Simulating keystrokes')
	};
}
