/**
 * The client of the native side inside the application: application commands, plugin
 * operations ("plugin:<id>|<operation>") and events.
 *
 * Calls go through the page's message handler and are answered with `{ ok, value | error }`;
 * a refused or failed call rejects with the native error value unchanged (a message text, or a
 * tagged object such as `{ name, message }`). Binary arguments travel as bytes: pass a
 * `Uint8Array` or `ArrayBuffer` (a plain number array is still accepted by byte arguments);
 * binary results arrive as `Uint8Array`.
 *
 * Native events reach only windows that listen to them; the handlers live in the bridge object
 * that the application defines in every page before its scripts run.
 */

export type Unlisten = () => void;

interface CallReply {
	ok: boolean;
	value?: unknown;
	error?: unknown;
}

interface PageBridge {
	readonly label: string;
	post(message: { cmd: string; args: Record<string, unknown> }): Promise<CallReply>;
	on(event: string, id: number, handler: (event: { event: string; id: number; payload: unknown }) => void): void;
	off(event: string, id: number): void;
}

function pageBridge(): PageBridge | undefined {
	if (typeof window === 'undefined') return undefined;
	return (window as unknown as { __VOXQUILL_IPC__?: PageBridge }).__VOXQUILL_IPC__;
}

/** True inside the application's own windows. */
export function isDesktop(): boolean {
	return pageBridge() !== undefined;
}

/** The label of the window this page runs in ("main", "overlay", ...). */
export function currentLabel(): string | undefined {
	return pageBridge()?.label;
}

export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
	const native = pageBridge();
	if (!native) throw new Error(`${cmd}: not running inside the application`);
	const reply = await native.post({ cmd, args });
	if (reply.ok) return reply.value as T;
	throw reply.error;
}

/**
 * Calls `handler` with the payload of every `event` delivered to this window. Resolves to the
 * function that stops listening; rejects when the window may not subscribe to events.
 */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
	const native = pageBridge();
	if (!native) throw new Error(`listen(${event}): not running inside the application`);
	const id = await invoke<number>('plugin:event|listen', { event });
	native.on(event, id, (delivered) => handler(delivered.payload as T));
	let active = true;
	return () => {
		if (!active) return;
		active = false;
		native.off(event, id);
		invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
	};
}

/** Delivers `event` to every window that listens to it, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
	await invoke('plugin:event|emit', { event, payload: payload ?? null });
}

/** Delivers `event` to the window `label` only. */
export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
	await invoke('plugin:event|emit_to', { target: label, event, payload: payload ?? null });
}

/** The address under which a local file (a recording) can be loaded by an audio element. */
export function convertFileSrc(path: string): string {
	const encoded = path.split('/').map(encodeURIComponent).join('/');
	return `voxquill-asset://localhost${encoded.startsWith('/') ? '' : '/'}${encoded}`;
}
