import { sideWork } from '$lib/bridge/side-work';
import { defineMutation } from '$lib/query/define';
import { Ok } from '$lib/result/result';
import { Notify } from '$lib/services/notifications/notify';
import type { NotificationPayload, NotifyVariant } from '$lib/services/notifications/types';
import { attachNotificationSink } from '$lib/services/notifications/feedback-sink';
import { GatedToasts } from '$lib/services/notifications/gated-toasts';
import { services } from './services';

// Both the toast and the system notification wait while a dictation's urgent calls are on their way.
const notifyCore = new Notify({
	toast: new GatedToasts(services.toast, sideWork),
	os: {
		notify: (payload) => sideWork.run(() => services.notification.notify(payload)),
		clear: (id) => sideWork.run(() => services.notification.clear(id))
	}
});

const notifyMutation = (variant: NotifyVariant) =>
	defineMutation({
		mutationKey: ['notify', variant],
		resultMutationFn: async (payload: NotificationPayload) => Ok(await notifyCore[variant](payload))
	});

/** Toasts mirrored as system notifications. */
export const notify = {
	success: notifyMutation('success'),
	error: notifyMutation('error'),
	warning: notifyMutation('warning'),
	info: notifyMutation('info'),
	loading: notifyMutation('loading'),
	dismiss: (id: string) => notifyCore.dismiss(id)
};

// Messages the stores raised before this point were queued; from now on they are shown at once.
attachNotificationSink((variant, payload) => void notify[variant](payload));
