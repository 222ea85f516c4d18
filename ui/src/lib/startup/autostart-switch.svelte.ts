type Answer = Promise<{ data?: unknown; error: unknown }>;

export type AutostartRpc = {
	isEnabled: { fetch(): Answer };
	enable(input: undefined): Answer;
	disable(input: undefined): Answer;
};

/**
 * The "Launch on Startup" switch. It shows what the system says, and takes no input while that
 * is being read or changed: a second flip during a change would race the first, and the state
 * read afterwards could show either.
 */
export class AutostartSwitch {
	checked = $state(false);
	#pending = $state(0);
	readonly #rpc: AutostartRpc;
	readonly #onError: (error: unknown) => void;

	constructor(rpc: AutostartRpc, onError: (error: unknown) => void) {
		this.#rpc = rpc;
		this.#onError = onError;
	}

	get disabled(): boolean {
		return this.#pending > 0;
	}

	async read(): Promise<void> {
		this.#pending++;
		try {
			const { data } = await this.#rpc.isEnabled.fetch();
			this.checked = data === true;
		} finally {
			this.#pending--;
		}
	}

	async set(on: boolean): Promise<void> {
		if (this.disabled) return;
		this.#pending++;
		try {
			this.checked = on;
			const { error } = on ? await this.#rpc.enable(undefined) : await this.#rpc.disable(undefined);
			if (error) this.#onError(error);
			// Whatever happened, show what the system now holds.
			await this.read();
		} finally {
			this.#pending--;
		}
	}
}
