/**
 * `checked` with its fields in the order `original` had them, fields that only `checked` has
 * appended. Schema validation rebuilds objects in the schema's order, but a row's own order is
 * what its markdown file shows, so a read must not shuffle it.
 */
export function keepFieldOrder(original: unknown, checked: unknown): unknown {
	if (!isRecord(original) || !isRecord(checked)) return checked;
	const ordered: Record<string, unknown> = {};
	for (const key of Object.keys(original)) if (Object.hasOwn(checked, key)) ordered[key] = checked[key];
	for (const key of Object.keys(checked)) if (!Object.hasOwn(ordered, key)) ordered[key] = checked[key];
	return ordered;
}

const isRecord = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null && !Array.isArray(v);
