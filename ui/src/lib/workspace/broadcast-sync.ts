import * as Y from 'yjs';

export const CHANNEL_PREFIX = 'voxquill-workspace:';

/**
 * Keeps the replicas of the open windows in step. Every local update (and every update loaded
 * from storage) is posted; updates received are applied with the channel as origin and so never
 * posted back. There is no state request: a window starts from its own storage.
 */
export function syncOverBroadcastChannel(doc: Y.Doc, name: string): { origin: object; close(): void } {
	const origin = { channel: CHANNEL_PREFIX + name };
	if (typeof BroadcastChannel === 'undefined') return { origin, close() {} };
	const channel = new BroadcastChannel(CHANNEL_PREFIX + name);
	const onUpdate = (update: Uint8Array, from: unknown) => {
		if (from !== origin) channel.postMessage(update);
	};
	channel.onmessage = (event: MessageEvent) => {
		const data = event.data;
		const update = data instanceof Uint8Array ? data : new Uint8Array(data as ArrayBuffer);
		Y.applyUpdateV2(doc, update, origin);
	};
	doc.on('updateV2', onUpdate);
	return {
		origin,
		close() {
			doc.off('updateV2', onUpdate);
			channel.close();
		}
	};
}
