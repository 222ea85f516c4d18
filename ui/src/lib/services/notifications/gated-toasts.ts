import { nanoid } from 'nanoid';
import type { ToastService } from './toast-service';
import type { VariantPayload } from './types';

/**
 * Toasts that wait behind a gate while it is held: drawing a toast (and the page's layout and
 * paint that follow) takes the page's only thread, which a dictation needs between the key's
 * release and its transcription call. Each toast keeps its id from the moment it is asked for,
 * and the toasts asked for meanwhile are drawn in the order they came once the gate opens.
 */
export class GatedToasts {
	readonly #toast: Pick<ToastService, 'show' | 'dismiss'>;
	readonly #gate: { run(work: () => unknown): Promise<unknown> };

	constructor(toast: Pick<ToastService, 'show' | 'dismiss'>, gate: { run(work: () => unknown): Promise<unknown> }) {
		this.#toast = toast;
		this.#gate = gate;
	}

	show(payload: VariantPayload): string {
		const id = payload.id ?? nanoid();
		void this.#gate.run(() => this.#toast.show({ ...payload, id }));
		return id;
	}

	dismiss(id: string): void {
		void this.#gate.run(() => this.#toast.dismiss(id));
	}
}
