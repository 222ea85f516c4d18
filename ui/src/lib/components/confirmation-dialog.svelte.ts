export type ConfirmationOptions = {
	title: string;
	description: string;
	confirm: { text: string; variant?: 'default' | 'destructive' };
	onConfirm: () => unknown | Promise<unknown>;
	/** When given, the confirm button waits until the typed text equals `text`. */
	input?: { placeholder?: string; text: string };
};

/** The one confirmation dialog of the application layout. */
class ConfirmationDialog {
	isOpen = $state(false);
	isBusy = $state(false);
	options = $state<ConfirmationOptions | null>(null);
	typed = $state('');

	get canConfirm(): boolean {
		if (!this.options || this.isBusy) return false;
		return !this.options.input || this.typed === this.options.input.text;
	}

	open(options: ConfirmationOptions): void {
		this.options = options;
		this.typed = '';
		this.isBusy = false;
		this.isOpen = true;
	}

	close(): void {
		this.isOpen = false;
	}

	/** Runs the confirm operation and closes once it ends, whether it worked or not. */
	async confirm(): Promise<void> {
		if (!this.canConfirm || !this.options) return;
		this.isBusy = true;
		try {
			await this.options.onConfirm();
		} catch (error) {
			console.error('Confirmed operation failed:', error);
		} finally {
			this.isBusy = false;
			this.close();
		}
	}
}

export const confirmationDialog = new ConfirmationDialog();
