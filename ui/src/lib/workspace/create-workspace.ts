import * as Y from 'yjs';
import { LwwEntryStore, type LwwEntry } from './lww-entry-store';
import { Table } from './table';
import { KvStore, type KvDefinitions } from './kv-store';
import { persistDocument, type Persistence } from './persistence';
import { syncOverBroadcastChannel } from './broadcast-sync';
import {
	tableDefinitions,
	type Recording,
	type Transformation,
	type TransformationRun,
	type TransformationStep,
	type TransformationStepRun
} from './schemas';

export type Tables = {
	recordings: Table<Recording>;
	transformations: Table<Transformation>;
	transformationSteps: Table<TransformationStep>;
	transformationRuns: Table<TransformationRun>;
	transformationStepRuns: Table<TransformationStepRun>;
};

/** Something that mirrors the workspace elsewhere (the recordings' markdown files). */
export type WorkspaceMirror = { whenReady: Promise<void>; destroy?: () => void };

export type Workspace<D extends KvDefinitions> = {
	ydoc: Y.Doc;
	tables: Tables;
	kv: KvStore<D>;
	batch<T>(fn: () => T): T;
	whenReady: Promise<void>;
	idb: Persistence | null;
	recordingsFs: WorkspaceMirror | null;
	destroy(): Promise<void>;
};

export type WorkspaceOptions<D extends KvDefinitions> = {
	id?: string;
	kv: D;
	/** Keep the replica in IndexedDB (default on). */
	persist?: boolean;
	/** Sync with the other windows over a broadcast channel (default on). */
	sync?: boolean;
	mirror?: (workspace: Omit<Workspace<D>, 'whenReady' | 'recordingsFs' | 'destroy'>) => WorkspaceMirror;
	now?: () => number;
	warn?: (message: string, error: unknown) => void;
};

/**
 * Builds one window's replica of the workspace: document, tables, settings area, persistence,
 * window sync and mirror, in that order, so that views created afterwards start empty and fill in
 * as the stored state is applied.
 */
export function createWorkspace<D extends KvDefinitions>(options: WorkspaceOptions<D>): Workspace<D> {
	const id = options.id ?? 'corvane';
	// Nothing is ever collected: the last-writer-wins rule needs the entries' history to converge.
	const ydoc = new Y.Doc({ guid: id, gc: false });
	const stores: LwwEntryStore<unknown>[] = [];
	const storeFor = (arrayName: string) => {
		const store = new LwwEntryStore<unknown>(ydoc.getArray<LwwEntry<unknown>>(arrayName), { now: options.now });
		stores.push(store);
		return store;
	};
	const tables = {} as Record<string, Table<{ id: string }>>;
	for (const [name, definition] of Object.entries(tableDefinitions)) {
		tables[name] = new Table(name, definition as never, storeFor(`table:${name}`));
	}
	const kv = new KvStore(options.kv, storeFor('kv'));
	const batch = <T>(fn: () => T): T => {
		let out!: T;
		ydoc.transact(() => {
			out = fn();
		});
		return out;
	};

	const idb = options.persist === false ? null : persistDocument(id, ydoc, options.warn);
	const channel = options.sync === false ? null : syncOverBroadcastChannel(ydoc, id);
	const base = { ydoc, tables: tables as unknown as Tables, kv, batch, idb };
	const recordingsFs = options.mirror ? options.mirror(base) : null;
	const whenReady = Promise.all([idb?.whenLoaded, recordingsFs?.whenReady]).then(() => undefined);

	let destroyed = false;
	return {
		...base,
		whenReady,
		recordingsFs,
		async destroy() {
			if (destroyed) return;
			destroyed = true;
			recordingsFs?.destroy?.();
			for (const store of stores) store.dispose();
			channel?.close();
			await idb?.destroy();
			ydoc.destroy();
		}
	};
}
