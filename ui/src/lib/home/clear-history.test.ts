import { describe, expect, it } from 'vitest';
import { confirmationDialog } from '$lib/components/confirmation-dialog.svelte';
import { confirmClearHistory } from './clear-history';

describe('"Clear history"', () => {
	it('asks first: nothing is deleted until the user confirms, then every recording there is then', async () => {
		let rows = ['a', 'b'];
		const removed: string[][] = [];
		confirmClearHistory(
			() => rows,
			async (ids) => void removed.push(ids)
		);
		expect(confirmationDialog.isOpen).toBe(true);
		expect(confirmationDialog.options).toMatchObject({
			title: 'Clear history',
			confirm: { text: 'Clear history', variant: 'destructive' }
		});
		expect(removed).toEqual([]);
		rows = ['a', 'b', 'c'];
		await confirmationDialog.confirm();
		expect(removed).toEqual([['a', 'b', 'c']]);
		expect(confirmationDialog.isOpen).toBe(false);
	});
});
