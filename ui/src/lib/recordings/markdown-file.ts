import yaml from 'js-yaml';
import type { Recording } from '$lib/workspace/schemas';

export type MarkdownFile = { filename: string; content: string };

const FILE_PATTERN = /^---\n([\s\S]*?)\n---\n([\s\S]*)$/;

/**
 * Whether `id` can name a file in the recordings folder: one plain path component. Ids come back
 * from hand-editable files, and one such as "../x" must never reach a path.
 */
export function isPlainLeafName(id: unknown): id is string {
	return typeof id === 'string' && id !== '' && id !== '.' && id !== '..' && !/[/\\\u0000-\u001f\u007f]/.test(id);
}

/** The row as YAML front matter (its own field order, never folded) and the transcript as body. */
export function recordingToMarkdownFile(row: Recording): MarkdownFile {
	const frontMatter: Record<string, unknown> = {};
	for (const [key, value] of Object.entries(row)) {
		if (key === 'transcript' || key === '_v' || value === undefined) continue;
		frontMatter[key] = value;
	}
	const content = `---\n${yaml.dump(frontMatter, { lineWidth: -1 })}---\n${row.transcript ?? ''}\n`;
	return { filename: `${row.id}.md`, content };
}

/** Splits a markdown file into its front matter text and body; null when it has no front matter. */
export function splitMarkdownFile(text: string): { frontMatter: string; body: string } | null {
	const m = FILE_PATTERN.exec(text);
	return m ? { frontMatter: m[1], body: m[2] } : null;
}

const isoOrText = (value: unknown) => (value instanceof Date ? value.toISOString() : value);

/**
 * The recording a markdown file describes, with the defaults of a hand-made file filled in; null
 * when the file has no front matter or no id. Throws when the front matter is not YAML or the id
 * cannot name a file.
 */
export function markdownFileToRecording(text: string): Recording | null {
	const parts = splitMarkdownFile(text);
	if (!parts) return null;
	const loaded: unknown = yaml.load(parts.frontMatter);
	if (typeof loaded !== 'object' || loaded === null || Array.isArray(loaded)) return null;
	const fields = loaded as Record<string, unknown>;
	if (!fields.id) return null;
	if (!isPlainLeafName(fields.id)) throw new Error(`the id ${JSON.stringify(fields.id)} cannot name a recording file`);
	return {
		...fields,
		id: fields.id,
		recordedAt: isoOrText(fields.recordedAt),
		updatedAt: isoOrText(fields.updatedAt),
		title: fields.title || 'Recording',
		transcriptionStatus: fields.transcriptionStatus || 'DONE',
		transcript: parts.body.trim(),
		_v: 2
	} as Recording;
}
