import type { $ZodType } from 'zod/v4/core';

/**
 * A stored entry: the schema a read is checked against and the value it falls back to. The schema
 * may be of either form of the validation library (the chained one or its small functional one);
 * both check with the same core, through its `safeParse`.
 */
export type EntryDefinition<T> = { schema: $ZodType<T>; defaultValue: T };

export const defineEntry = <T>(schema: $ZodType<T>, defaultValue: T): EntryDefinition<T> => ({
	schema,
	defaultValue
});
