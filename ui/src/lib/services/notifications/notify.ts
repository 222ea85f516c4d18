import type { NotificationService } from './notification-service';
import type { ToastService } from './toast-service';
import type { NotificationPayload, NotifyVariant } from './types';

export type NotifyDeps = {
	toast: ToastService;
	os: NotificationService;
	log?: (message: string, error: unknown) => void;
};

/**
 * Every message to the user: a toast in this window first (it never waits on a permission
 * prompt), then, except for loading messages, the same message as a system notification.
 */
export class Notify {
	readonly success = this.#send('success');
	readonly error = this.#send('error');
	readonly warning = this.#send('warning');
	readonly info = this.#send('info');
	readonly loading = this.#send('loading');
	readonly #deps: NotifyDeps;
	readonly #log: (message: string, error: unknown) => void;

	constructor(deps: NotifyDeps) {
		this.#deps = deps;
		this.#log = deps.log ?? ((m, e) => console.error(m, e));
	}

	dismiss(id: string): void {
		this.#deps.toast.dismiss(id);
	}

	#send(variant: NotifyVariant) {
		return async (payload: NotificationPayload): Promise<string> => {
			const withVariant = { ...payload, variant };
			const id = this.#deps.toast.show(withVariant);
			if (variant !== 'loading') {
				const r = await this.#deps.os.notify(withVariant);
				if (r.error !== null) this.#log('[Notify] OS notification error:', r.error);
			}
			return id;
		};
	}
}
