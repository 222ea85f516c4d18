export type CommandEntry = {
	value: string;
	label: string;
	detail?: string;
	badge?: string;
	selected?: boolean;
	onSelect: () => void;
	/** Leave the list open after choosing (for choices that change the list itself). */
	keepOpen?: boolean;
	/** Shown indented under the entry before it (a choice within that entry). */
	nested?: boolean;
};
export type CommandGroup = { heading?: string; entries: CommandEntry[]; note?: string };
