// The import-cycle check of the interface (npm run check:cycles): no file of src/lib may reach
// itself again through its imports, Svelte components included, type-only imports included.
/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
	forbidden: [
		{
			name: 'no-circular',
			severity: 'error',
			comment: 'Files of src/lib import each other in a circle.',
			from: { path: '^src/lib/' },
			to: { circular: true }
		},
		{
			name: 'not-to-unresolvable',
			severity: 'error',
			comment: 'An import of our own that resolves to no file: the cycle check would not see through it.',
			from: { path: '^src/lib/' },
			to: { couldNotResolve: true, path: '^([.]|[$]lib|[$]test)' }
		}
	],
	options: {
		doNotFollow: { path: 'node_modules' },
		tsPreCompilationDeps: true,
		tsConfig: { fileName: 'tsconfig.json' },
		webpackConfig: { fileName: 'scripts/cycle-check-aliases.cjs' },
		enhancedResolveOptions: {
			extensions: ['.ts', '.js', '.svelte'],
			conditionNames: ['import', 'require', 'node', 'default', 'svelte', 'types']
		}
	}
};
