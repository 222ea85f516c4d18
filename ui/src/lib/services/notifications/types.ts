import type { NotificationAction } from '$lib/result/corvane-error';

export type NotifyVariant = 'success' | 'error' | 'warning' | 'info' | 'loading';

export type NotificationPayload = {
	id?: string;
	title: string;
	description: string;
	action?: NotificationAction;
	persist?: boolean;
	icon?: string;
	silent?: boolean;
	requireInteraction?: boolean;
};

export type VariantPayload = NotificationPayload & { variant: NotifyVariant };
