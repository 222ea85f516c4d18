import type { z } from 'zod';

export type SchemaIssue = { message: string; path: (string | number)[] };

export type TableDefinition<Row> = {
	schemas: readonly z.ZodType[];
	/** Brings a value accepted by any version to the newest form; identity for one version. */
	migrate: (value: unknown) => Row;
	/** Validates a value against the versions in order: the accepted value, or the issues. */
	validate: (value: unknown) => { ok: true; value: unknown } | { ok: false; issues: SchemaIssue[] };
};

function issuesOf(error: z.ZodError): SchemaIssue[] {
	return error.issues.map((issue) => ({
		path: issue.path as (string | number)[],
		message: issue.path.length > 0 ? `${issue.path.join('.')}: ${issue.message}` : issue.message
	}));
}

export function defineTable<Row>(
	...args: [z.ZodType<Row>] | [...z.ZodType[], (value: any) => Row]
): TableDefinition<Row> {
	const last = args[args.length - 1];
	const migrate = typeof last === 'function' && !('safeParse' in last) ? (last as (v: unknown) => Row) : null;
	const schemas = (migrate ? args.slice(0, -1) : args) as z.ZodType[];
	if (schemas.length === 0) throw new Error('defineTable() requires at least one schema argument');
	if (schemas.length > 1 && !migrate) throw new Error('defineTable() with several versions requires a migration');

	const validate: TableDefinition<Row>['validate'] = (value) => {
		if (schemas.length === 1) {
			const r = schemas[0].safeParse(value);
			return r.success ? { ok: true, value: r.data } : { ok: false, issues: issuesOf(r.error) };
		}
		const collected: SchemaIssue[] = [];
		for (const schema of schemas) {
			const r = schema.safeParse(value);
			if (r.success) return { ok: true, value: r.data };
			collected.push(...issuesOf(r.error));
		}
		return {
			ok: false,
			issues: [
				{
					path: [],
					message: `Value did not match any schema version. Tried ${schemas.length} version(s).`
				},
				...collected.slice(0, 5)
			]
		};
	};

	return { schemas, migrate: migrate ?? ((v) => v as Row), validate };
}
