// Unit tests run in Node: IndexedDB comes from fake-indexeddb, BroadcastChannel is Node's own.
import 'fake-indexeddb/auto';
