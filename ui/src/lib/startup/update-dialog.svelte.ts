import type { UpdateHandle } from './desktop-services';

/** An offered update, kept in memory for this window. Nothing downloads or installs it yet. */
export class UpdateDialog {
	isOpen = $state(false);
	update = $state<UpdateHandle | null>(null);
	downloaded = $state(0);
	total = $state(0);
	error = $state<string | null>(null);

	get isDownloading(): boolean {
		return this.total > 0 && this.downloaded < this.total && this.error === null;
	}
	get isDownloadComplete(): boolean {
		return this.total > 0 && this.downloaded >= this.total && this.error === null;
	}
	get progressPercentage(): number {
		return this.total === 0 ? 0 : (this.downloaded / this.total) * 100;
	}

	open(update: UpdateHandle): void {
		this.update = update;
		this.isOpen = true;
		this.downloaded = 0;
		this.total = 0;
		this.error = null;
	}
	close(): void {
		this.isOpen = false;
	}
	updateProgress(downloaded: number, total: number): void {
		this.downloaded = downloaded;
		this.total = total;
	}
	setError(error: string): void {
		this.error = error;
		this.total = 0;
	}
}

export const updateDialog = new UpdateDialog();
