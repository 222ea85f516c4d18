// Drives the built interface in Chromium: a setting changed in one page shows in the other at
// once, and survives a reload. Run from ui/, whose packages provide playwright-core.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { createRequire } from 'node:module';

// playwright-core is one of the interface's packages; resolve it from there.
const uiRequire = createRequire(join(process.cwd(), 'package.json'));
const { chromium } = uiRequire('playwright-core');

const buildDir = process.env.VOXQUILL_UI_BUILD;
const executablePath = process.env.VOXQUILL_CHROMIUM ?? '/usr/bin/chromium';
const types = {
	'.html': 'text/html; charset=utf-8',
	'.js': 'text/javascript',
	'.css': 'text/css',
	'.json': 'application/json',
	'.png': 'image/png',
	'.ico': 'image/x-icon',
	'.mp3': 'audio/mpeg',
	'.webmanifest': 'application/manifest+json'
};

// A static server with the single-page fallback the application's asset scheme also has.
const server = createServer(async (req, res) => {
	const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
	let file = join(buildDir, path);
	try {
		if (!(await stat(file)).isFile()) throw new Error('dir');
	} catch {
		file = join(buildDir, 'index.html');
	}
	res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
	res.end(await readFile(file));
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;

// The fake bridge: answers the plugins these pages call and records every call.
function installFakeBridge() {
	const secrets = new Map();
	const calls = [];
	const answers = {
		'plugin:secrets|get': (a) => secrets.get(a.key) ?? null,
		'plugin:secrets|set': (a) => (secrets.set(a.key, a.value), null),
		'plugin:secrets|delete': (a) => (secrets.delete(a.key), null),
		'plugin:notification|is_permission_granted': () => true,
		'plugin:notification|get_active': () => [],
		'plugin:notification|notify': () => null
	};
	window.__fakeCalls = calls;
	window.__VOXQUILL_FAKE_BRIDGE__ = {
		kind: 'fake',
		async invoke(command, args) {
			calls.push(command);
			if (!(command in answers)) throw `Command ${command} not found`;
			return answers[command](args ?? {});
		},
		async listen() {
			return () => {};
		},
		async emit() {},
		async emitTo() {}
	};
}

const results = [];
async function check(name, fn) {
	try {
		await fn();
		results.push([name, true]);
		console.log(`ok - ${name}`);
	} catch (error) {
		results.push([name, false]);
		console.log(`not ok - ${name}\n  ${String(error?.message ?? error).split('\n').join('\n  ')}`);
	}
}

const browser = await chromium.launch({
	executablePath,
	headless: true,
	timeout: 30000,
	args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run']
});
try {
	const context = await browser.newContext();
	context.setDefaultTimeout(10000);
	await context.addInitScript(installFakeBridge);
	const errors = [];
	const a = await context.newPage();
	const b = await context.newPage();
	for (const p of [a, b]) p.on('pageerror', (e) => errors.push(e.message));
	await a.goto(origin + '/');
	await b.goto(origin + '/');
	const boxA = a.getByTestId('auto-paste');
	const boxB = b.getByTestId('auto-paste');

	await check('the page starts dark with its title and stores the theme', async () => {
		if ((await a.title()) !== 'VoxQuill') throw new Error(`title ${await a.title()}`);
		const dark = await a.evaluate(() => document.documentElement.classList.contains('dark'));
		const stored = await a.evaluate(() => localStorage.getItem('mode-watcher-mode'));
		if (!dark || stored !== 'dark') throw new Error(`dark=${dark} stored=${stored}`);
	});

	await check('both pages start at the default', async () => {
		await a.waitForFunction(() => document.querySelector('[data-testid=auto-paste]')?.checked === true);
		await b.waitForFunction(() => document.querySelector('[data-testid=auto-paste]')?.checked === true);
	});

	await check('a setting changed in one page shows in the other without a reload', async () => {
		await boxA.uncheck();
		await b.waitForFunction(() => document.querySelector('[data-testid=auto-paste]')?.checked === false, null, { timeout: 5000 });
	});

	await check('a reload keeps the setting', async () => {
		await b.reload();
		await b.waitForFunction(() => document.querySelector('[data-testid=auto-paste]')?.checked === false, null, { timeout: 5000 });
		// ...and the other direction still syncs after the reload.
		await boxB.check();
		await a.waitForFunction(() => document.querySelector('[data-testid=auto-paste]')?.checked === true, null, { timeout: 5000 });
	});

	await check('an unknown route serves the interface', async () => {
		const c = await context.newPage();
		const response = await c.goto(origin + '/settings/recording');
		if (response.status() !== 200 || (await c.title()) !== 'VoxQuill') throw new Error('fallback page missing');
		await c.close();
	});

	await check('the fake bridge served the credential store, and no page threw', async () => {
		const calls = await a.evaluate(() => window.__fakeCalls);
		if (!calls.includes('plugin:secrets|get')) throw new Error(`calls: ${calls.join(', ')}`);
		if (errors.length) throw new Error(errors.join('\n'));
	});
} finally {
	await browser.close();
	server.close();
}

const passed = results.filter(([, ok]) => ok).length;
const failed = results.length - passed;
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 && passed > 0 ? 0 : 1);
