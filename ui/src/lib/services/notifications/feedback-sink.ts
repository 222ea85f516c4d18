import type { NotificationPayload, NotifyVariant } from '$lib/services/notifications/types';

type Sink = (variant: NotifyVariant, payload: NotificationPayload) => void;
let sink: Sink | null = null;
const queued: [NotifyVariant, NotificationPayload][] = [];

/**
 * Lets the stores report to the user without importing the notification layer (which itself
 * reads the settings). Messages raised before the layer is attached wait for it.
 */
export function notifyLater(variant: NotifyVariant, payload: NotificationPayload): void {
	if (sink) sink(variant, payload);
	else queued.push([variant, payload]);
}

export function attachNotificationSink(next: Sink): void {
	sink = next;
	for (const [variant, payload] of queued.splice(0)) next(variant, payload);
}
