export const DEFAULT_COPY_TEMPLATE = '{{recordedAt}} {{transcript}}';
export const DEFAULT_COPY_DELIMITER = '\n';

const FIELD = /\{\{(\w+)\}\}/g;

/**
 * The text of "Copy Transcripts": one piece per row with a transcript, in the order given. A field
 * that the row does not have, or that is not text, becomes nothing rather than "undefined".
 */
export function buildCopyText(rows: readonly object[], template: string, delimiter: string): string {
	return rows
		.filter((row) => {
			const transcript = (row as { transcript?: unknown }).transcript;
			return typeof transcript === 'string' && transcript.trim() !== '';
		})
		.map((row) =>
			template.replace(FIELD, (_, name: string) => {
				const value = Object.hasOwn(row, name) ? (row as Record<string, unknown>)[name] : undefined;
				return typeof value === 'string' ? value : '';
			})
		)
		.join(delimiter);
}
