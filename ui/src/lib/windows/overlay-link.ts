import type { OverlayStatus } from './overlay-status';

/**
 * The main window's home page tells the overlay window what to show over a same-origin
 * BroadcastChannel: all windows share one web context, and the channel needs no plugin right,
 * which the overlay does not hold. A freshly loaded overlay asks once for the current state.
 */
export const OVERLAY_CHANNEL = 'voxquill-overlay';

type Message = { type: 'status'; status: OverlayStatus } | { type: 'ask' };

type Channel = Pick<BroadcastChannel, 'postMessage' | 'close'> & {
	onmessage: ((event: MessageEvent) => void) | null;
};
export type OpenChannel = (name: string) => Channel;

const openBroadcast: OpenChannel = (name) => new BroadcastChannel(name);

/** The sending side, in the main window. */
export class OverlayPublisher {
	#channel: Channel;
	#last: OverlayStatus | null = null;

	constructor(open: OpenChannel = openBroadcast) {
		this.#channel = open(OVERLAY_CHANNEL);
		this.#channel.onmessage = (event) => {
			if ((event.data as Message)?.type === 'ask' && this.#last) this.#post(this.#last);
		};
	}

	publish(status: OverlayStatus): void {
		this.#last = { ...status };
		this.#post(this.#last);
	}

	#post(status: OverlayStatus): void {
		this.#channel.postMessage({ type: 'status', status } satisfies Message);
	}

	close(): void {
		this.#channel.close();
	}
}

/** The receiving side, in the overlay window. */
export function followOverlayStatus(
	onStatus: (s: OverlayStatus) => void,
	open: OpenChannel = openBroadcast
): () => void {
	const channel = open(OVERLAY_CHANNEL);
	channel.onmessage = (event) => {
		const m = event.data as Message;
		if (m?.type === 'status' && m.status) onStatus(m.status);
	};
	channel.postMessage({ type: 'ask' } satisfies Message);
	return () => channel.close();
}
