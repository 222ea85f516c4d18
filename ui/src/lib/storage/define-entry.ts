import type { z } from 'zod';

export type EntryDefinition<T> = { schema: z.ZodType<T>; defaultValue: T };

export const defineEntry = <T>(schema: z.ZodType<T>, defaultValue: T): EntryDefinition<T> => ({
	schema,
	defaultValue
});
