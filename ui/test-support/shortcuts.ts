/** Test doubles for the shortcut layers: a window that takes key events, and a plugin with real state. */
import { FakeBridge } from '$test/fake-bridge';

type Handler = (event: never) => void;

/** A window and document pair whose listeners a test calls directly. */
export function fakeWindow() {
	const handlers = new Map<string, Set<Handler>>();
	const source = {
		addEventListener: (type: string, h: Handler) =>
			void (handlers.get(type) ?? handlers.set(type, new Set()).get(type)!).add(h),
		removeEventListener: (type: string, h: Handler) => void handlers.get(type)?.delete(h)
	};
	const document = { ...source, visibilityState: 'visible', activeElement: null as unknown };
	const emit = (type: string, event: object = {}) => {
		for (const h of [...(handlers.get(type) ?? [])]) h(event as never);
	};
	let prevented = 0;
	const key = (type: 'keydown' | 'keyup', k: string, target?: object) =>
		emit(type, { key: k, target, preventDefault: () => void prevented++ });
	return {
		window: source,
		document,
		down: (k: string, target?: object) => key('keydown', k, target),
		up: (k: string, target?: object) => key('keyup', k, target),
		blur: () => emit('blur'),
		hide: () => {
			document.visibilityState = 'hidden';
			emit('visibilitychange');
		},
		prevented: () => prevented,
		listeners: () => [...handlers.values()].reduce((n, s) => n + s.size, 0)
	};
}

/**
 * A bridge whose global-shortcut plugin keeps what it holds, refuses what another application
 * holds, and delivers presses to the registered handler events.
 */
export function fakeShortcutPlugin(refused: string[] = []) {
	const held = new Map<string, string>();
	const bridge = new FakeBridge()
		.answer('plugin:global-shortcut|register', ({ shortcuts, handler }) => {
			for (const s of shortcuts) {
				if (refused.includes(s) || held.has(s)) throw `'${s}': the combination is held by another client`;
			}
			for (const s of shortcuts) held.set(s, handler);
			return null;
		})
		.answer('plugin:global-shortcut|unregister', ({ shortcuts }) => {
			for (const s of shortcuts) held.delete(s);
			return null;
		})
		.answer('plugin:global-shortcut|unregister_all', () => {
			held.clear();
			return null;
		})
		.answer('plugin:global-shortcut|is_registered', ({ shortcut }) => held.has(shortcut));
	return {
		bridge,
		held: () => [...held.keys()].sort(),
		press: (accelerator: string, state: 'Pressed' | 'Released') =>
			bridge.fire(held.get(accelerator)!, { shortcut: accelerator, id: 1, state })
	};
}
