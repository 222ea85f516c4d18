import { nanoid } from 'nanoid';
import type { ActiveNotification, NativeBridge } from '$lib/bridge';
import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import { hashNanoidToNumber } from './hash-nanoid-to-number';
import type { NotificationPayload } from './types';

type Tags = {
	SendFailed: { cause: unknown };
	ListActiveFailed: { cause: unknown };
	RemoveFailed: { id: number; cause: unknown };
};
export const NotificationError = defineErrors<Tags>(['SendFailed', 'ListActiveFailed', 'RemoveFailed']);
export type NotificationServiceError =
	| TaggedError<'SendFailed', Tags['SendFailed']>
	| TaggedError<'ListActiveFailed', Tags['ListActiveFailed']>
	| TaggedError<'RemoveFailed', Tags['RemoveFailed']>;

export interface NotificationService {
	notify(payload: NotificationPayload): Promise<Result<string, NotificationServiceError>>;
	clear(id: string): Promise<Result<void, NotificationServiceError>>;
}

const sendFailed = (cause: unknown) =>
	NotificationError.SendFailed({ message: `Failed to send notification: ${extractErrorMessage(cause)}`, cause });

/** System notifications through the desktop's `notification` plugin. */
export class DesktopNotificationService implements NotificationService {
	readonly #bridge: NativeBridge;
	// Asked once: a grant holds until a send fails, which is when it is asked again.
	#granted = false;
	// The numeric ids this page has sent and may still be on screen: only they can need removing,
	// so only they cost a look at the active list.
	readonly #sent = new Set<number>();

	constructor(bridge: NativeBridge) {
		this.#bridge = bridge;
	}

	async notify(payload: NotificationPayload): Promise<Result<string, NotificationServiceError>> {
		const id = payload.id ?? nanoid();
		const numericId = hashNanoidToNumber(id);
		await this.#removeActive(numericId); // a notification that cannot be replaced is simply left
		try {
			let granted = this.#granted || (await this.#bridge.invoke('plugin:notification|is_permission_granted'));
			if (!granted) granted = (await this.#bridge.invoke('plugin:notification|request_permission')) === 'granted';
			this.#granted = granted;
			if (!granted) return Ok(id);
			this.#sent.add(numericId);
			await this.#bridge.invoke('plugin:notification|notify', {
				options: {
					id: numericId,
					title: payload.title,
					body: payload.description,
					icon: payload.icon,
					silent: payload.silent,
					autoCancel: !payload.requireInteraction
				}
			});
			return Ok(id);
		} catch (cause) {
			this.#granted = false;
			return sendFailed(cause);
		}
	}

	clear(id: string): Promise<Result<void, NotificationServiceError>> {
		return this.#removeActive(hashNanoidToNumber(id));
	}

	async #removeActive(numericId: number): Promise<Result<void, NotificationServiceError>> {
		if (!this.#sent.has(numericId)) return Ok(undefined);
		let active: ActiveNotification[];
		try {
			active = await this.#bridge.invoke('plugin:notification|get_active');
		} catch (cause) {
			return NotificationError.ListActiveFailed({
				message: `Failed to retrieve active notifications: ${extractErrorMessage(cause)}`,
				cause
			});
		}
		if (!active.some((n) => n.id === numericId)) {
			this.#sent.delete(numericId);
			return Ok(undefined);
		}
		try {
			await this.#bridge.invoke('plugin:notification|remove_active', { notifications: [{ id: numericId }] });
			this.#sent.delete(numericId);
			return Ok(undefined);
		} catch (cause) {
			return NotificationError.RemoveFailed({
				message: `Failed to remove notification with id ${numericId}: ${extractErrorMessage(cause)}`,
				id: numericId,
				cause
			});
		}
	}
}

/** In a plain browser: the page's own notifications, when the user allows them. */
export class BrowserNotificationService implements NotificationService {
	readonly #open = new Map<string, Notification>();

	async notify(payload: NotificationPayload): Promise<Result<string, NotificationServiceError>> {
		const id = payload.id ?? nanoid();
		try {
			if (typeof Notification === 'undefined') return Ok(id);
			let permission = Notification.permission;
			if (permission !== 'granted') permission = await Notification.requestPermission();
			if (permission !== 'granted') return Ok(id);
			this.#open.get(id)?.close();
			this.#open.set(
				id,
				new Notification(payload.title, {
					body: payload.description,
					icon: payload.icon,
					silent: payload.silent,
					requireInteraction: payload.requireInteraction,
					tag: id
				})
			);
			return Ok(id);
		} catch (cause) {
			return sendFailed(cause);
		}
	}

	async clear(id: string): Promise<Result<void, NotificationServiceError>> {
		this.#open.get(id)?.close();
		this.#open.delete(id);
		return Ok(undefined);
	}
}
