import { describe, expect, it } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import { deleteHistoryEntry } from './history';

// The recordings folder as a set of names; the bridge's delete command removes from it.
function setup(names: string[], { mdFails = false, filesFail = false } = {}) {
	const folder = new Set(names);
	const steps: string[] = [];
	const bridge = new FakeBridge().answer('delete_files_in_directory', ({ filenames }) => {
		if (mdFails) throw new Error('refused');
		for (const n of filenames) folder.delete(n);
		steps.push(`delete ${filenames.join(',')}`);
		return filenames.length;
	});
	const deps = {
		bridge,
		files: {
			readDir: async () => [...folder].map((name) => ({ name, isDirectory: false, isFile: true, isSymlink: false }))
		},
		dir: async () => '/data/recordings',
		deleteRow: (id: string) => void steps.push(`row ${id}`),
		deleteFiles: async (id: string) => {
			if (filesFail) return { error: new Error('disk gone') };
			for (const n of [...folder]) if (n.split('.')[0] === id) folder.delete(n);
			steps.push(`files ${id}`);
			return { error: null };
		}
	};
	return { folder, steps, deps };
}

describe('deleting a history entry', () => {
	it('removes the row, its markdown file and its audio; other recordings stay', async () => {
		const t = setup(['a1.md', 'a1.wav', 'b2.md', 'b2.wav']);
		await deleteHistoryEntry(t.deps, 'a1');
		expect([...t.folder]).toEqual(['b2.md', 'b2.wav']);
		expect(t.steps).toEqual(['row a1', 'delete a1.md', 'files a1']);
	});

	it('reports a failure when the audio cannot be removed, rather than a deleted recording', async () => {
		const t = setup(['a1.md', 'a1.wav'], { filesFail: true });
		await expect(deleteHistoryEntry(t.deps, 'a1')).rejects.toThrow('disk gone');
	});
});
