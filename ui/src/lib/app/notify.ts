import { sideWork } from '$lib/bridge/side-work';
import { defineMutation } from '$lib/query/define';
import { Ok } from '$lib/result/result';
import { Notify } from '$lib/services/notifications/notify';
import type { NotificationPayload, NotifyVariant } from '$lib/services/notifications/types';
import { attachNotificationSink } from '$lib/services/notifications/feedback-sink';
import { services } from './services';

// The system notification waits for a dictation's urgent calls (and so does the toast: below).
const notifyCore = new Notify({
	toast: services.toast,
	os: {
		notify: (payload) => sideWork.run(() => services.notification.notify(payload)),
		clear: (id) => sideWork.run(() => services.notification.clear(id))
	}
});

const notifyMutation = (variant: NotifyVariant) => {
	const mutation = defineMutation({
		mutationKey: ['notify', variant],
		resultMutationFn: async (payload: NotificationPayload) => Ok(await notifyCore[variant](payload))
	});
	// Drawing a toast, with the page's layout and paint that follow, and even the mutation's
	// bookkeeping take the page's only thread, which a dictation needs between the key's release
	// and its transcription call: while it holds the gate, messages wait and are then shown in
	// the order they came.
	return (payload: NotificationPayload) => sideWork.run(() => mutation(payload));
};

/** Toasts mirrored as system notifications. */
export const notify = {
	success: notifyMutation('success'),
	error: notifyMutation('error'),
	warning: notifyMutation('warning'),
	info: notifyMutation('info'),
	loading: notifyMutation('loading'),
	// Behind the same gate, so a dismiss never overtakes the toast it dismisses.
	dismiss: (id: string) => void sideWork.run(() => notifyCore.dismiss(id))
};

// Messages the stores raised before this point were queued; from now on they are shown at once.
attachNotificationSink((variant, payload) => void notify[variant](payload));
