import { confirmationDialog } from '$lib/components/confirmation-dialog.svelte';

/** "Clear history" deletes every recording, so it asks first. */
export function confirmClearHistory(ids: () => string[], remove: (ids: string[]) => Promise<unknown>): void {
	confirmationDialog.open({
		title: 'Clear history',
		description: 'This deletes every recording with its transcript and audio. This action cannot be undone.',
		confirm: { text: 'Clear history', variant: 'destructive' },
		// The rows as they are when the user confirms, not when the dialog opened.
		onConfirm: () => remove(ids())
	});
}
