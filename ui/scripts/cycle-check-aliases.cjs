// The interface's import aliases in the form the cycle check's resolver reads (see
// .dependency-cruiser.cjs); the same ones SvelteKit sets up from svelte.config.js.
const path = require('node:path');
const ui = path.resolve(__dirname, '..');
module.exports = {
	resolve: {
		alias: {
			$lib: path.join(ui, 'src/lib'),
			$test: path.join(ui, 'test-support')
		}
	}
};
