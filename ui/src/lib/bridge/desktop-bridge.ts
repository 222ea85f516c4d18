import type { CommandName, CommandResult, InvokeArgs } from './commands';
import type { NativeBridge, Unlisten } from './types';

type CallReply = { ok: boolean; value?: unknown; error?: unknown };

/**
 * The object the application defines in every page before its scripts run. Calls go through the
 * page's message handler and are answered with `{ ok, value | error }`; binary values travel as
 * bytes both ways (large ones as a raw request body to the app's upload scheme, never as text). Handlers of native events live in this object, so every module of the page
 * shares one table of listeners.
 */
export interface PageBridge {
	readonly label: string;
	/** `sent` is called once the message has gone to the native side, before its answer. */
	post(message: { cmd: string; args: Record<string, unknown> }, sent?: () => void): Promise<CallReply>;
	on(event: string, id: number, handler: (event: { event: string; id: number; payload: unknown }) => void): void;
	off(event: string, id: number): void;
}

/** The application's page bridge, when this page runs in one of its windows. */
export function findPageBridge(): PageBridge | undefined {
	if (typeof window === 'undefined') return undefined;
	return (window as unknown as { __VOXQUILL_IPC__?: PageBridge }).__VOXQUILL_IPC__;
}

/**
 * The bridge inside the application. A refused or failed call rejects with the native error value
 * unchanged (a message text, or a tagged object such as `{ name, message }`). Native events reach
 * only windows that listen to them.
 */
export class DesktopBridge implements NativeBridge {
	readonly kind = 'desktop' as const;
	readonly #page: PageBridge;
	readonly #posted = new Set<(command: string) => void>();

	constructor(page: PageBridge) {
		this.#page = page;
	}

	async invoke<K extends CommandName>(command: K, ...[args]: InvokeArgs<K>): Promise<CommandResult<K>> {
		const sent = () => {
			for (const listener of [...this.#posted]) listener(command);
		};
		const reply = await this.#page.post({ cmd: command, args: (args ?? {}) as Record<string, unknown> }, sent);
		if (reply.ok) return reply.value as CommandResult<K>;
		throw reply.error;
	}

	onPosted(listener: (command: string) => void): Unlisten {
		this.#posted.add(listener);
		return () => void this.#posted.delete(listener);
	}

	/** Resolves once the native side has registered the listener; rejects when this window may not. */
	async listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
		const id = await this.invoke('plugin:event|listen', { event });
		this.#page.on(event, id, (delivered) => handler(delivered.payload as T));
		let active = true;
		return () => {
			if (!active) return;
			active = false;
			this.#page.off(event, id);
			this.invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
		};
	}

	/** Delivers `event` to every window that listens to it, this one included. */
	async emit(event: string, payload?: unknown): Promise<void> {
		await this.invoke('plugin:event|emit', { event, payload: payload ?? null });
	}

	/** Delivers `event` to the window `label` only. */
	async emitTo(label: string, event: string, payload?: unknown): Promise<void> {
		await this.invoke('plugin:event|emit_to', { target: label, event, payload: payload ?? null });
	}
}

/** The address under which a local file (a recording) can be loaded from the app's file scheme. */
export function convertFileSrc(path: string): string {
	const encoded = path.split('/').map(encodeURIComponent).join('/');
	return `voxquill-asset://localhost${encoded.startsWith('/') ? '' : '/'}${encoded}`;
}

/**
 * The bytes of a local file (a recording), read straight from the app's file scheme rather than
 * through a command, so they never travel as text.
 */
export async function readFileBytes(path: string): Promise<Uint8Array> {
	const response = await fetch(convertFileSrc(path));
	if (!response.ok) throw new Error(`Cannot read ${path}: the file scheme answered ${response.status}`);
	return new Uint8Array(await response.arrayBuffer());
}
