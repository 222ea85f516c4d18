export type DialogButton = { label: string; variant?: 'default' | 'destructive' | 'outline'; onClick: () => unknown };

/** How the dialog shows a value: text as it is, an exception's message, anything else as JSON. */
export function formatDetails(content: unknown): string {
	if (typeof content === 'string') return content;
	if (content instanceof Error) return content.message;
	try {
		return JSON.stringify(content, null, 2) ?? String(content);
	} catch {
		return String(content);
	}
}

class MoreDetailsDialog {
	isOpen = $state(false);
	title = $state('');
	description = $state('');
	content = $state<unknown>(null);
	buttons = $state<DialogButton[]>([]);

	get formatted(): string {
		return formatDetails(this.content);
	}

	open({
		title,
		description,
		content,
		buttons = []
	}: {
		title: string;
		description: string;
		content: unknown;
		buttons?: DialogButton[];
	}): void {
		this.title = title;
		this.description = description;
		this.content = content;
		this.buttons = buttons;
		this.isOpen = true;
	}

	/** What a toast's "More details" button opens. */
	openError(error: unknown): void {
		this.open({ title: 'More details', description: 'The following is the raw error message.', content: error });
	}

	click(button: DialogButton): void {
		void button.onClick();
		this.close();
	}

	close(): void {
		this.isOpen = false;
	}
}

export const moreDetailsDialog = new MoreDetailsDialog();
