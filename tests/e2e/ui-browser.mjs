// Drives the built interface in Chromium: a setting changed in one page shows in the other at
// once, and survives a reload. Run from ui/, whose packages provide playwright-core.
import { createServer } from 'node:http';
import { readFile, stat } from 'node:fs/promises';
import { extname, join, normalize } from 'node:path';
import { createRequire } from 'node:module';
import { ROUTES as routes, routeHeading, routeTitle } from './support/routes.mjs';
import { tablesChecks } from './ui-browser-tables.mjs';
import { pageChecks } from './ui-browser-pages.mjs';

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
	'.wav': 'audio/wav',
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

// The fake bridge (ui/test-support/browser-fake-bridge.ts, bundled by ui-browser.sh): answers
// the plugins these pages call and records every call. Runs in every page before the interface.
const installFakeBridge = { content: await readFile(process.env.VOXQUILL_FAKE_BRIDGE_SCRIPT, 'utf8') };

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
	args: ['--headless', '--no-sandbox', '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--no-first-run']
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

	await check('the first start greets with the welcome toast asking for the model file', async () => {
		const toast = a.getByText('Welcome to VoxQuill!');
		await toast.first().waitFor({ timeout: 10000 });
		await a.getByText('Please configure your Whisper C++ model file to get started.').first().waitFor();
	});

	await check('the page starts dark with its title and stores the theme', async () => {
		if ((await a.title()) !== 'VoxQuill') throw new Error(`title ${await a.title()}`);
		const dark = await a.evaluate(() => document.documentElement.classList.contains('dark'));
		const stored = await a.evaluate(() => localStorage.getItem('mode-watcher-mode'));
		if (!dark || stored !== 'dark') throw new Error(`dark=${dark} stored=${stored}`);
	});

	await check('both pages start at the default', async () => {
		await a.waitForFunction(() => document.querySelector('[data-testid=auto-paste]')?.getAttribute('aria-checked') === 'true');
		await b.waitForFunction(() => document.querySelector('[data-testid=auto-paste]')?.getAttribute('aria-checked') === 'true');
	});

	await check('a setting changed in one page shows in the other without a reload', async () => {
		await boxA.click();
		await b.waitForFunction(() => document.querySelector('[data-testid=auto-paste]')?.getAttribute('aria-checked') === 'false', null, { timeout: 5000 });
	});

	await check('a reload keeps the setting', async () => {
		await b.reload();
		await b.waitForFunction(() => document.querySelector('[data-testid=auto-paste]')?.getAttribute('aria-checked') === 'false', null, { timeout: 5000 });
		// ...and the other direction still syncs after the reload.
		await boxB.click();
		await a.waitForFunction(() => document.querySelector('[data-testid=auto-paste]')?.getAttribute('aria-checked') === 'true', null, { timeout: 5000 });
	});

	await check('every route opens directly with its title and heading', async () => {
		const c = await context.newPage();
		c.on('pageerror', (e) => errors.push(e.message));
		const wrong = [];
		for (const route of [...routes, ['/transform-clipboard', 'Transform Clipboard']]) {
			const [path] = route;
			const heading = routeHeading(route);
			await c.goto(origin + path);
			try {
				await c.waitForFunction((t) => document.title === t, routeTitle(route), { timeout: 5000 });
				if (heading === null) {
					if ((await c.locator('h1').count()) !== 0) throw new Error('heading shown');
				} else await c.getByRole('heading', { name: heading, exact: true }).first().waitFor({ timeout: 5000 });
			} catch {
				wrong.push(`${path}: "${await c.title()}"`);
			}
		}
		await c.close();
		if (wrong.length) throw new Error(wrong.join('\n'));
	});

	await check('the shortcuts address redirects to the local shortcuts', async () => {
		const c = await context.newPage();
		await c.goto(origin + '/settings/shortcuts');
		await c.waitForURL('**/settings/shortcuts/local', { timeout: 5000 });
		await c.close();
	});

	await check('an unknown address shows the 404 page with a way home', async () => {
		const c = await context.newPage();
		await c.goto(origin + '/no/such/page');
		await c.getByRole('heading', { name: '404 - Page Not Found' }).waitFor();
		if ((await c.title()) !== 'Page Not Found - VoxQuill') throw new Error(`title ${await c.title()}`);
		await c.getByRole('link', { name: 'Go Home' }).click();
		await c.waitForURL(origin + '/');
		await c.getByTestId('record-button').waitFor();
		await c.close();
	});

	await check('the settings reset asks first and restores the defaults', async () => {
		const c = await context.newPage();
		await c.goto(origin + '/settings');
		await c.evaluate(() => localStorage.setItem('voxquill.device.recording.method', JSON.stringify('ffmpeg')));
		await c.getByRole('button', { name: 'Reset to defaults' }).click();
		await c.getByRole('heading', { name: 'Reset All Settings' }).waitFor();
		await c.getByRole('button', { name: 'Reset Settings' }).click();
		await c.getByText('All settings have been reset to defaults.').first().waitFor();
		const method = await c.evaluate(() => localStorage.getItem('voxquill.device.recording.method'));
		if (method !== JSON.stringify('native')) throw new Error(`method after reset: ${method}`);
		await c.close();
	});

	await check('the header pickers: a device is chosen and chosen again to clear it; a service is chosen', async () => {
		const c = await context.newPage();
		await c.goto(origin + '/settings');
		// Outside the application the browser's own devices are listed (Chromium's fake ones here).
		const key = 'voxquill.device.recording.navigator.deviceId';
		const stored = () => c.evaluate((k) => localStorage.getItem(k), key);
		await c.getByTestId('device-selector').click();
		await c.getByRole('option', { name: /Fake/ }).first().click();
		await c.waitForFunction((k) => (localStorage.getItem(k) ?? 'null') !== 'null', key);
		await c.getByTestId('device-selector').click();
		await c.locator('[role=option][aria-selected]', { hasText: '✓' }).filter({ hasText: /Fake/ }).click();
		await c.waitForFunction((k) => localStorage.getItem(k) === 'null', key);
		// A cloud service opens onto its models with their cost; a model sets the service and its model.
		await c.getByTestId('service-selector').click();
		await c.getByRole('option', { name: /OpenAI.*API key required/ }).click();
		await c.getByRole('option', { name: /gpt-4o-mini-transcribe.*\$0\.18\/hour/ }).click();
		await c.waitForFunction(() => document.querySelector('[data-testid=service-selector]')?.title === 'OpenAI - gpt-4o-mini-transcribe');
		// Back to the default model, which later checks start from.
		await c.getByTestId('service-selector').click();
		await c.getByRole('option', { name: /^whisper-1/ }).click();
		await c.waitForFunction(() => document.querySelector('[data-testid=service-selector]')?.title === 'OpenAI - whisper-1');
		if ((await stored()) !== 'null') throw new Error('device setting changed');
		await c.close();
	});

	await check('a device list that cannot be read shows the error\'s title and warns with the error', async () => {
		const c = await context.newPage();
		// Neither the core's list nor the web view's can be read.
		await c.addInitScript(() => {
			window.__VOXQUILL_FAKE_BRIDGE__?.fail('enumerate_recording_devices', 'Failed to list sources: denied by test');
			navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('denied by test', 'NotAllowedError'));
		});
		await c.goto(origin + '/settings');
		await c.getByTestId('device-selector').click();
		await c.locator('.vq-popover .note', { hasText: '❌ Failed to enumerate devices' }).waitFor();
		await c.locator('[data-sonner-toast]', { hasText: '❌ Failed to enumerate devices' }).first().waitFor();
		await c.close();
	});

	await check('the header shows no record button in upload mode', async () => {
		const c = await context.newPage();
		await c.goto(origin + '/recordings');
		await c.getByRole('button', { name: 'Start recording' }).waitFor();
		await c.getByTestId('recording-mode').click();
		await c.getByRole('option', { name: 'Upload File' }).click();
		await c.waitForFunction(() => document.querySelector('[data-testid=recording-controls]')?.dataset.mode === 'upload');
		if (await c.getByRole('button', { name: 'Start recording' }).count()) throw new Error('record button still shown');
		await c.close();
	});

	await check('without IndexedDB the start-up still completes on the home page', async () => {
		const bare = await browser.newContext();
		bare.setDefaultTimeout(10000);
		await bare.addInitScript(installFakeBridge);
		await bare.addInitScript(() => Object.defineProperty(window, 'indexedDB', { value: undefined }));
		const c = await bare.newPage();
		const thrown = [];
		c.on('pageerror', (e) => thrown.push(e.message));
		await c.goto(origin + '/');
		await c.getByTestId('record-button').waitFor();
		await c.getByText('Welcome to VoxQuill!').first().waitFor();
		await c.waitForFunction(() => localStorage.getItem('corvane:db-migration') === 'done');
		await bare.close();
		if (thrown.length) throw new Error(thrown.join('\n'));
	});

	// --- the recordings and transformations pages (ui-browser-tables.mjs) ---------------------------
	await tablesChecks({ browser, origin, installFakeBridge, check });
	// --- end of the recordings and transformations pages ----------------------------------------------
	await pageChecks({ context, origin, check, errors });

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
