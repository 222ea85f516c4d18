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
export function createNotify(deps: NotifyDeps) {
	const log = deps.log ?? ((m, e) => console.error(m, e));
	const send = (variant: NotifyVariant) => async (payload: NotificationPayload) => {
		const withVariant = { ...payload, variant };
		const id = deps.toast.show(withVariant);
		if (variant !== 'loading') {
			const r = await deps.os.notify(withVariant);
			if (r.error !== null) log('[Notify] OS notification error:', r.error);
		}
		return id;
	};
	return {
		success: send('success'),
		error: send('error'),
		warning: send('warning'),
		info: send('info'),
		loading: send('loading'),
		dismiss(id: string) {
			deps.toast.dismiss(id);
		}
	};
}

export type Notify = ReturnType<typeof createNotify>;
