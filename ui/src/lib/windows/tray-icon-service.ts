import { defineErrors, extractErrorMessage, type TaggedError } from '$lib/result/errors';
import { Ok, type Result } from '$lib/result/result';
import {
	ICON_FOLDER,
	TRAY_ID,
	TRAY_STATES,
	initialTrayContext,
	trayMenu,
	trayTooltip,
	type TrayContext,
	type TrayState
} from './tray-menu';

export type TrayError = TaggedError<'SetIcon', { cause: unknown }> | TaggedError<'UpdateMenu', { cause: unknown }>;
const TrayErrors = defineErrors<{ SetIcon: { cause: unknown }; UpdateMenu: { cause: unknown } }>([
	'SetIcon',
	'UpdateMenu'
]);

/** Event names the native tray sends this window's clicks under. */
export const TRAY_MENU_EVENT = 'voxquill-tray-menu';
export const TRAY_CLICK_EVENT = 'voxquill-tray-click';

type Ref = [number, string];

/** The native operations the tray needs (the tray, menu, path and resources plugins). */
export type TrayPlatform = {
	trayById(id: string): Promise<Ref | null>;
	newTray(options: {
		id: string;
		icon: string;
		menu: Ref;
		tooltip: string;
		showMenuOnLeftClick: boolean;
	}): Promise<Ref>;
	/** One menu item of its own, so its text can change later without a new menu. */
	newItem(item: { id: string; text: string; enabled: boolean }): Promise<Ref>;
	newMenu(items: Ref[]): Promise<Ref>;
	setText(rid: number, text: string): Promise<void>;
	setMenu(tray: number, menu: Ref): Promise<void>;
	setIcon(tray: number, path: string): Promise<void>;
	setTooltip(tray: number, tooltip: string): Promise<void>;
	/** Frees a menu the tray no longer shows. */
	release(rid: number): Promise<void>;
	/** The path of a bundled resource file. */
	resource(path: string): Promise<string>;
	listen<T>(event: string, handler: (payload: T) => void): Promise<unknown>;
};

export type TrayActions = {
	/** Shows the main window; with `focus` it also takes the keyboard focus. */
	showMainWindow(focus: boolean): Promise<void>;
	startDictation(): Promise<void>;
	quit(): Promise<void>;
};

export type TrayClick = { type?: string; button?: string; buttonState?: string };

/**
 * The menu-bar icon of this window: its state, icon, tooltip and menu. Every change goes through
 * one queue, so overlapping calls reach the tray in the order they were made and the last state
 * shown is the last one asked for.
 */
export class TrayIconService {
	#context: TrayContext = initialTrayContext();
	#tray: Promise<number> | null = null;
	#menu: number | null = null;
	// The items of the menu this page made and set, with the texts they show; null until then.
	#items: Map<string, { rid: number; text: string }> | null = null;
	#queue: Promise<unknown> = Promise.resolve();
	#resources = new Map<string, Promise<string>>();
	#stateAsked = 0;

	constructor(
		private readonly platform: TrayPlatform,
		private readonly actions: TrayActions,
		private readonly log: (message: string) => void = (m) => console.info(m)
	) {}

	get context(): Readonly<TrayContext> {
		return this.#context;
	}

	setTrayState(state: TrayState): Promise<Result<void, TrayError>> {
		this.#context = { ...this.#context, state };
		const asked = ++this.#stateAsked;
		return this.#enqueue(async () => {
			// A later state is already on its way: showing this one first would only cost calls.
			if (asked !== this.#stateAsked) return Ok(undefined);
			const { label, icon } = TRAY_STATES[state];
			const shown = await this.#attempt(TrayErrors.SetIcon, 'Failed to set tray icon', async () => {
				const tray = await this.#handle();
				await this.platform.setIcon(tray, await this.#resource(`${ICON_FOLDER}/${icon}`));
				await this.platform.setTooltip(tray, trayTooltip(state));
			});
			if (shown.error) return shown;
			const menu = await this.#refreshMenu();
			if (menu.error) return menu;
			this.log(`[Tray] state → ${state} (${label})`);
			return Ok(undefined);
		});
	}

	/** Same as `setTrayState`: the icon is chosen by the state it names. */
	setTrayIcon(icon: TrayState): Promise<Result<void, TrayError>> {
		return this.setTrayState(icon);
	}

	updateContext(fields: Partial<Omit<TrayContext, 'state'>>): Promise<Result<void, TrayError>> {
		const given = Object.fromEntries(Object.entries(fields).filter(([, v]) => v !== undefined));
		this.#context = { ...this.#context, ...given };
		return this.#enqueue(() => this.#refreshMenu());
	}

	#enqueue<T>(op: () => Promise<T>): Promise<T> {
		const run = this.#queue.then(op);
		this.#queue = run.catch(() => undefined);
		return run;
	}

	async #attempt(
		fail: (typeof TrayErrors)[keyof typeof TrayErrors],
		prefix: string,
		op: () => Promise<void>
	): Promise<Result<void, TrayError>> {
		try {
			await op();
			return Ok(undefined);
		} catch (cause) {
			return fail({ message: `${prefix}: ${extractErrorMessage(cause)}`, cause });
		}
	}

	#refreshMenu(): Promise<Result<void, TrayError>> {
		return this.#attempt(TrayErrors.UpdateMenu, 'Failed to update tray menu', async () => {
			const tray = await this.#handle();
			const wanted = trayMenu(this.#context);
			const items = this.#items;
			if (items && wanted.every((w) => items.has(w.id))) {
				// Only the lines whose text changed; a state change is one line.
				for (const w of wanted) {
					const item = items.get(w.id)!;
					if (item.text === w.text) continue;
					await this.platform.setText(item.rid, w.text).catch((error) => {
						this.#items = null; // the next update builds the menu anew
						throw error;
					});
					item.text = w.text;
				}
				return;
			}
			const menu = await this.#buildMenu();
			await this.platform.setMenu(tray, menu.ref);
			this.#adopt(menu);
		});
	}

	/** A menu of separate items for the current context, not yet shown. */
	async #buildMenu() {
		const items = new Map<string, { rid: number; text: string }>();
		for (const item of trayMenu(this.#context)) {
			const [rid] = await this.platform.newItem(item);
			items.set(item.id, { rid, text: item.text });
		}
		const ref = await this.platform.newMenu([...items.values()].map(({ rid }) => [rid, 'MenuItem'] as Ref));
		return { ref, items };
	}

	/** Makes a shown menu this page's own, giving back the one it replaced. */
	#adopt(menu: { ref: Ref; items: Map<string, { rid: number; text: string }> }): void {
		const old = this.#menu;
		this.#menu = menu.ref[0];
		this.#items = menu.items;
		if (old !== null) void this.platform.release(old).catch(() => undefined);
	}

	/** The path of a bundled icon: it never changes, so it is asked once. */
	#resource(path: string): Promise<string> {
		let found = this.#resources.get(path);
		if (!found) {
			found = this.platform.resource(path).catch((error) => {
				this.#resources.delete(path);
				throw error;
			});
			this.#resources.set(path, found);
		}
		return found;
	}

	/** The tray's handle, made once: a tray left by an earlier page of this window is reused. */
	#handle(): Promise<number> {
		this.#tray ??= this.#obtain().catch((error) => {
			this.#tray = null; // the next change tries again
			throw error;
		});
		return this.#tray;
	}

	async #obtain(): Promise<number> {
		// A reloaded page finds the tray of its predecessor, whose clicks now need this page.
		await this.platform.listen<{ id: string }>(TRAY_MENU_EVENT, ({ id }) => void this.#onMenu(id));
		await this.platform.listen<TrayClick>(TRAY_CLICK_EVENT, (click) => {
			if (click?.button === 'Left' && click?.buttonState === 'Down') void this.actions.showMainWindow(true);
		});
		const existing = await this.platform.trayById(TRAY_ID);
		if (existing) return existing[0];
		const menu = await this.#buildMenu();
		const [rid] = await this.platform.newTray({
			id: TRAY_ID,
			icon: await this.#resource(`${ICON_FOLDER}/${TRAY_STATES.IDLE.icon}`),
			menu: menu.ref,
			tooltip: trayTooltip('IDLE'),
			showMenuOnLeftClick: false
		});
		this.#adopt(menu);
		return rid;
	}

	async #onMenu(id: string): Promise<void> {
		if (id === 'open') return this.actions.showMainWindow(true);
		if (id === 'dictate') {
			// The focus stays in the application the user dictates into: the text is pasted there.
			await this.actions.showMainWindow(false);
			return this.actions.startDictation();
		}
		if (id === 'quit') return this.actions.quit();
	}
}
