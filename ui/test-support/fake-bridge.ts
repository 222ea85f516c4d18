import type { CommandArgs, CommandName, CommandResult, InvokeArgs } from '$lib/bridge/commands';
import type { NativeBridge, Unlisten } from '$lib/bridge/types';

export type FakeCall = { command: string; args: Record<string, unknown> | undefined };
type Answer<K extends CommandName> = (args: CommandArgs<K>) => CommandResult<K> | Promise<CommandResult<K>>;

/**
 * A bridge for unit tests and browser end-to-end runs: records every call, answers from a script
 * (a value, a function of the arguments, or a rejection), and lets the test emit events.
 * Unscripted commands reject like a missing command of the real dispatcher.
 */
export class FakeBridge implements NativeBridge {
	readonly kind = 'fake' as const;
	readonly calls: FakeCall[] = [];
	readonly emitted: { label: string | null; event: string; payload: unknown }[] = [];
	#answers = new Map<string, (args: unknown) => unknown>();
	#listeners = new Map<string, Set<(payload: unknown) => void>>();
	#posted = new Set<(command: string) => void>();

	/** Scripts the answer of `command`; a function receives the call's arguments. */
	answer<K extends CommandName>(command: K, answer: CommandResult<K> | Answer<K>): this {
		this.#answers.set(
			command,
			typeof answer === 'function' ? (answer as (args: unknown) => unknown) : () => structuredClone(answer)
		);
		return this;
	}

	/** Scripts a rejection with the given error value. */
	fail(command: CommandName, error: unknown): this {
		this.#answers.set(command, () => {
			throw error;
		});
		return this;
	}

	callsOf(command: CommandName): FakeCall[] {
		return this.calls.filter((c) => c.command === command);
	}

	async invoke<K extends CommandName>(command: K, ...[args]: InvokeArgs<K>): Promise<CommandResult<K>> {
		this.calls.push({ command, args: args as Record<string, unknown> | undefined });
		for (const listener of [...this.#posted]) listener(command);
		const answer = this.#answers.get(command);
		if (!answer) throw `Command ${command} not found`;
		return (await answer(args)) as CommandResult<K>;
	}

	async listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
		const set = this.#listeners.get(event) ?? new Set();
		this.#listeners.set(event, set);
		const h = handler as (payload: unknown) => void;
		set.add(h);
		return () => set.delete(h);
	}

	/** Delivers an event as the native side would. */
	fire(event: string, payload?: unknown): void {
		for (const h of [...(this.#listeners.get(event) ?? [])]) h(payload);
	}

	/** A call counts as sent the moment it is recorded. */
	onPosted(listener: (command: string) => void): Unlisten {
		this.#posted.add(listener);
		return () => void this.#posted.delete(listener);
	}

	listenerCount(event: string): number {
		return this.#listeners.get(event)?.size ?? 0;
	}

	async emit(event: string, payload?: unknown): Promise<void> {
		this.emitted.push({ label: null, event, payload });
		this.fire(event, payload);
	}

	async emitTo(label: string, event: string, payload?: unknown): Promise<void> {
		this.emitted.push({ label, event, payload });
	}
}
