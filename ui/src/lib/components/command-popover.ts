export type CommandEntry = {
	value: string;
	label: string;
	detail?: string;
	badge?: string;
	selected?: boolean;
	onSelect: () => void;
	/** Leave the list open after choosing (for choices that change the list itself). */
	keepOpen?: boolean;
};
export type CommandGroup = { heading?: string; entries: CommandEntry[]; note?: string };
