// Drives the real program's main window through WebKitWebDriver (started by home.sh): the start-up
// sequence, the home page's history from a markdown file written before start, "Clear history"
// asking first and then deleting the recordings with their files, every route, and the layout of
// the 500×850 window.
//
//   node home.mjs <driver url> <program> <recordings folder> <screenshot file> <result file>
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver, waitFor } from './support/webdriver.mjs';
import { ROUTES as routes, routeHeading, routeTitle } from './support/routes.mjs';

const [driverUrl, program, recordings, screenshotFile, resultFile] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { run, sync } = client;
const json = (v) => JSON.stringify(v);

// A transcript that would be markup if it were ever put into the page as HTML.
const transcript = 'Ship it <b>today</b> & <img src=x onerror="window.__injected=1"> please';
const recordedAt = new Date(Date.now() - 5 * 60_000).toISOString();
writeFileSync(
	join(recordings, 'e2e-home-1.md'),
	`---\nid: e2e-home-1\ntitle: ''\nrecordedAt: '${recordedAt}'\nupdatedAt: '${recordedAt}'\ntranscriptionStatus: DONE\n---\n${transcript}\n`
);

// Its audio beside it, as the pipeline saves it.
writeFileSync(join(recordings, 'e2e-home-1.wav'), Buffer.from('RIFF$\0\0\0WAVEfmt '));

try {
	await client.open(program);
	await client.interfaceLoaded();

	const started = await waitFor('the start-up on the home page', async () => {
		const s = await sync(`return {
			title: document.title,
			record: !!document.querySelector('[data-testid=record-button]'),
			commands: typeof window.commands?.toggleManualRecording === 'function',
			goto: typeof window.goto === 'function',
			marker: localStorage.getItem('corvane:db-migration'),
			theme: localStorage.getItem('mode-watcher-mode'),
			dark: document.documentElement.classList.contains('dark'),
			welcome: document.body.innerText.includes('Welcome to VoxQuill!') }`);
		return s.record && s.commands && s.marker === 'done' && s.welcome ? s : null;
	}, 30_000).catch((e) => ({ error: String(e) }));
	check('start-up completes on the home page: globals set, marker written, welcome shown, dark theme',
		started.title === 'VoxQuill' && started.goto && started.theme === 'dark' && started.dark, json(started));

	const history = await run(`
		[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Show History').click();
		const end = Date.now() + 15000;
		while (Date.now() < end) {
			const last = document.querySelector('[data-testid=last-pasted] p');
			const recent = [...document.querySelectorAll('[data-testid=recent] [data-id]')].map((r) => r.dataset.id);
			if (last) return { text: last.textContent, html: last.innerHTML, elements: last.children.length, recent,
				when: document.querySelector('[data-testid=last-pasted] header').textContent, injected: window.__injected ?? null };
			await new Promise((r) => setTimeout(r, 200));
		}
		return { timedOut: true, body: document.body.innerText.slice(0, 500) };`);
	const h = history.value ?? history;
	check('the history lists the markdown file written before start as "Last pasted" and in "Recent"',
		h.text === transcript && json(h.recent) === json(['e2e-home-1']) && /5 minutes ago/.test(h.when ?? ''), json(h));
	check('the transcript is shown as text: no element made from it, no script run', h.elements === 0 && h.injected === null, json(h));

	// On Linux the page names the system it runs on and the trigger that works there: most keyboards
	// send no key for Fn, while the push-to-talk shortcut in force does.
	const texts = await sync(`return { tagline: document.querySelector('[data-testid=tagline]')?.textContent ?? null,
		hint: document.querySelector('[data-testid=trigger-hint]')?.innerText ?? null, body: document.body.innerText };`);
	check('the home page names Linux and the push-to-talk shortcut in force (and the Wake Up key), not Mac and Fn',
		texts.tagline === 'Local voice typing for Linux.' &&
			(texts.hint ?? '').trim().split(/\n+/).join(' | ') === 'Hold Alt+Shift+D to speak | Release to transcribe and paste | Fn works too where the keyboard sends Wake Up' &&
			!/\bMac\b|Hold Fn key/.test(texts.body), json({ ...texts, body: undefined }));

	// Layout of the home page as the user sees it in the 500×850 window.
	const layout = await sync(`
		const rect = (el) => { const r = el.getBoundingClientRect(); return { x: r.left, y: r.top, w: r.width, h: r.height, r: r.right, b: r.bottom }; };
		const blocks = [...document.querySelector('main.home').children].map((el) => ({ name: el.className || el.tagName, ...rect(el) }));
		const overlaps = [];
		for (let i = 0; i < blocks.length; i++) for (let j = i + 1; j < blocks.length; j++) {
			const a = blocks[i], b = blocks[j];
			if (a.x < b.r - 1 && b.x < a.r - 1 && a.y < b.b - 1 && b.y < a.b - 1) overlaps.push(a.name + ' / ' + b.name);
		}
		const clipped = [...document.querySelectorAll('main.home *')].filter((el) => {
			const r = el.getBoundingClientRect();
			return r.width > 0 && (r.left < -1 || r.right > innerWidth + 1);
		}).map((el) => el.className || el.tagName);
		return { width: innerWidth, height: innerHeight, scrollWidth: document.documentElement.scrollWidth, overlaps, clipped };`);
	check('the window is 500 wide with nothing clipped sideways or overlapping',
		layout.width === 500 && layout.scrollWidth <= 500 && layout.overlaps.length === 0 && layout.clipped.length === 0, json(layout));
	// The driver's own screenshot can hang here; the display's root window, cut to ours, cannot.
	const at = await sync('return { x: window.screenX, y: window.screenY };');
	execFileSync('import', ['-window', 'root', '-crop', `500x850+${at.x}+${at.y}`, '+repage', screenshotFile], { timeout: 30_000 });
	console.log(`     screenshot: ${screenshotFile}`);

	// The header and the settings frame in the same window.
	await run(`await window.goto('/settings'); await new Promise((r) => setTimeout(r, 300)); return true;`);
	const header = await sync(`
		const items = [...document.querySelectorAll('header.app-header > *, header.app-header [data-testid=recording-controls] > *')]
			.filter((el) => el.dataset.testid !== 'recording-controls').map((el) => el.getBoundingClientRect());
		const inside = items.every((r) => r.left >= 0 && r.right <= innerWidth);
		let overlaps = 0;
		for (let i = 0; i < items.length; i++) for (let j = i + 1; j < items.length; j++) {
			const a = items[i], b = items[j];
			if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1) overlaps++;
		}
		return { count: items.length, inside, overlaps, scrollWidth: document.documentElement.scrollWidth };`);
	check('the header fits the window: every control inside, none overlapping',
		header.count >= 7 && header.inside && header.overlaps === 0 && header.scrollWidth <= 500, json(header));
	await new Promise((r) => setTimeout(r, 1500));
	const settingsShot = screenshotFile.replace(/\.png$/, '-settings.png');
	execFileSync('import', ['-window', 'root', '-crop', `500x850+${at.x}+${at.y}`, '+repage', settingsShot], { timeout: 30_000 });
	// A navigation must leave a painted window, not a uniformly black one.
	const spread = Number(execFileSync('identify', ['-format', '%[fx:standard_deviation]', settingsShot], { encoding: 'utf8' }));
	check('the window is painted after a navigation', spread > 0.02, `pixel spread ${spread}`);

	// The header's compression button opens the whole compression settings, inside the window.
	const compression = await run(`
		document.querySelector('header.app-header button[title*="ompression"]').click();
		const end = Date.now() + 5000;
		while (Date.now() < end) {
			const panel = document.querySelector('.compression-popover');
			const settings = panel?.querySelector('[data-testid=compression-settings]');
			if (settings) {
				const r = panel.getBoundingClientRect();
				return { switch: !!settings.querySelector('#compression-enabled'),
					link: panel.querySelector('a[href="/settings/transcription"]')?.textContent,
					inside: r.left >= 0 && r.right <= innerWidth && r.bottom <= innerHeight };
			}
			await new Promise((r) => setTimeout(r, 100));
		}
		return null;`);
	const c = compression.value ?? compression;
	check('the compression button opens the compression settings with their link, inside the window',
		c?.switch === true && c.link === 'Configure in transcription settings' && c.inside === true, json(c));
	await new Promise((r) => setTimeout(r, 500));
	const compressionShot = screenshotFile.replace(/\.png$/, '-compression.png');
	execFileSync('import', ['-window', 'root', '-crop', `500x850+${at.x}+${at.y}`, '+repage', compressionShot], { timeout: 30_000 });
	await sync(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })); return true;`);

	// "Clear history" asks first; confirming deletes every recording with its markdown and audio.
	const crop = async (file, size) => {
		await new Promise((r) => setTimeout(r, 800));
		const p = await sync('return { x: window.screenX, y: window.screenY };');
		execFileSync('import', ['-window', 'root', '-crop', `${size}+${p.x}+${p.y}`, '+repage', file], { timeout: 30_000 });
		console.log(`     screenshot: ${file}`);
	};
	const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';
	const files = () => ({ md: existsSync(join(recordings, 'e2e-home-1.md')), wav: existsSync(join(recordings, 'e2e-home-1.wav')) });
	await run(`await window.goto('/'); return true;`);
	await sync(`document.querySelectorAll('[data-sonner-toast] [data-close-button]').forEach((b) => b.click()); return true;`);
	const asked = await run(`
		document.querySelector('.top-bar button[aria-label="Settings"]').click();
		const end = Date.now() + 5000;
		let clear;
		while (Date.now() < end && !(clear = [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Clear history')))
			await new Promise((r) => setTimeout(r, 100));
		clear.click();
		while (Date.now() < end) {
			const dialog = document.querySelector('[data-testid=confirmation-dialog]');
			if (dialog) return { text: dialog.innerText, rows: window.__VOXQUILL_AUTOMATION__.recordings.count };
			await new Promise((r) => setTimeout(r, 100));
		}
		return null;`);
	const a = asked.value ?? asked;
	const before = files();
	check('"Clear history" asks before deleting anything', /Clear history/.test(a?.text ?? '') && /cannot be undone/.test(a.text) && a.rows === 1 && before.md && before.wav,
		json({ a, before }));
	await crop(screenshotFile.replace(/\.png$/, '-clear-history.png'), '500x850');
	await client.call('plugin:window|set_size', { value: { width: 1366, height: 768 } });
	await crop(screenshotFile.replace(/-500x850\.png$/, '-clear-history-1366x768.png'), '1366x768');
	await client.call('plugin:window|set_size', { value: { width: 500, height: 850 } });
	await new Promise((r) => setTimeout(r, 800));
	await sync(`[...document.querySelectorAll('[data-testid=confirmation-dialog] button')].find((b) => b.textContent.trim() === 'Clear history').click(); return true;`);
	const cleared = await waitFor('the recordings and their files to go', async () => {
		const rows = (await run(`${hook} return A.recordings.count;`)).value;
		const f = files();
		return rows === 0 && !f.md && !f.wav ? { rows, ...f } : null;
	}, 10_000).catch(async () => ({ rows: (await run(`${hook} return A.recordings.count;`)).value, ...files() }));
	check('confirming "Clear history" deletes every recording with its markdown and audio files',
		cleared.rows === 0 && !cleared.md && !cleared.wav, json(cleared));

	const wrong = [];
	for (const route of routes) {
		const [path] = route;
		const heading = routeHeading(route);
		const r = await run(`
			await window.goto(${json(path)});
			const end = Date.now() + 5000;
			while (Date.now() < end) {
				const h = [...document.querySelectorAll('h1')].map((e) => e.textContent.trim());
				if (document.title === ${json(routeTitle(route))} && (${json(heading)} === null ? h.length === 0 : h.includes(${json(heading)}))) return true;
				await new Promise((r) => setTimeout(r, 100));
			}
			return document.title;`);
		if (r.value !== true) wrong.push(`${path}: ${json(r)}`);
	}
	check('every route renders in the program with its title and heading', wrong.length === 0, wrong.join('; '));


	// "Upload File" mode: the home page's file chooser hands a WAV to the upload action, whose
	// pipeline stores it as a recording with its markdown file.
	const wav = join(recordings, '..', 'e2e-upload.wav');
	const samples = 8000;
	const wavHeader = Buffer.alloc(44);
	wavHeader.write('RIFF', 0); wavHeader.writeUInt32LE(36 + samples * 2, 4); wavHeader.write('WAVEfmt ', 8);
	wavHeader.writeUInt32LE(16, 16); wavHeader.writeUInt16LE(1, 20); wavHeader.writeUInt16LE(1, 22); wavHeader.writeUInt32LE(16000, 24);
	wavHeader.writeUInt32LE(32000, 28); wavHeader.writeUInt16LE(2, 32); wavHeader.writeUInt16LE(16, 34); wavHeader.write('data', 36); wavHeader.writeUInt32LE(samples * 2, 40);
	writeFileSync(wav, Buffer.concat([wavHeader, Buffer.alloc(samples * 2)]));
	const mdFiles = () => readdirSync(recordings).filter((n) => n.endsWith('.md'));
	const mdBefore = mdFiles();
	await run(`await window.goto('/'); window.__VOXQUILL_AUTOMATION__.corvane.kv.set('recording.mode', 'upload'); return true;`);
	const input = await waitFor('the upload input', async () => {
		const found = await client.wd('POST', `/session/${client.session}/element`, { using: 'css selector', value: '[data-testid=upload-input]' }).catch(() => null);
		return found ? Object.values(found)[0] : null;
	}, 15_000).catch((e) => ({ error: String(e) }));
	if (typeof input === 'string') await client.wd('POST', `/session/${client.session}/element/${input}/value`, { text: wav });
	const added = await waitFor('the uploaded recording\'s markdown file', async () => {
		const fresh = mdFiles().filter((n) => !mdBefore.includes(n));
		return fresh.length ? fresh : null;
	}, 30_000).catch((e) => ({ error: String(e) }));
	const rows = await run(`return window.__VOXQUILL_AUTOMATION__.recordings.sorted.map((r) => r.id);`).then((r) => r.value ?? r);
	check('in "Upload File" mode a WAV chosen through the home page\'s file input becomes a recording',
		typeof input === 'string' && Array.isArray(added) && added.length === 1 && rows.includes?.(added[0].replace(/\.md$/, '')),
		json({ input, added, rows }));
	await run(`window.__VOXQUILL_AUTOMATION__.corvane.kv.set('recording.mode', 'manual'); return true;`);

	// --- the welcome message follows what is stored --------------------------------------------------
	// Set up the default service: the welcome goes away without a reload.
	const dismissed = await run(`
		window.__VOXQUILL_AUTOMATION__.deviceConfig.set('transcription.whispercpp.modelPath', '/models/ggml-tiny.en.bin');
		const end = Date.now() + 8000;
		while (Date.now() < end) {
			if (!document.body.innerText.includes('Welcome to VoxQuill!')) return true;
			await new Promise((r) => setTimeout(r, 100));
		}
		return false;`);
	check('the welcome goes away once the selected service has its model file', dismissed.value === true, json(dismissed));

	// Returning users: the start-up decides once their settings have loaded, never on the defaults
	// the stores read as meanwhile. The toast would stay until dismissed, so any showing is caught.
	const storedUpdates = `const db = await new Promise((ok, no) => { const r = indexedDB.open('corvane'); r.onsuccess = () => ok(r.result); r.onerror = () => no(r.error); });
		const count = await new Promise((ok, no) => { const r = db.transaction('updates').objectStore('updates').count(); r.onsuccess = () => ok(r.result); r.onerror = () => no(r.error); });
		db.close(); return count;`;
	const returning = [
		['Parakeet', 'parakeet', 'transcription.parakeet.modelPath', '/models/parakeet-tdt-0.6b-v3-int8'],
		['Groq', 'Groq', 'apiKeys.groq', 'gsk_e2e_returning_user']
	];
	for (const [who, service, key, value] of returning) {
		const before = (await run(storedUpdates)).value;
		const stored = await run(`const A = window.__VOXQUILL_AUTOMATION__;
			A.corvane.kv.set('transcription.service', args[0]);
			A.deviceConfig.set(args[1], args[2]);
			const end = Date.now() + 8000;
			while (Date.now() < end) {
				if (args[1].startsWith('apiKeys.')) {
					const r = await window.__VOXQUILL_IPC__.post({ cmd: 'plugin:secrets|get', args: { key: args[1] } });
					if (r.ok && r.value === args[2]) return true;
				} else return true;
				await new Promise((r) => setTimeout(r, 100));
			}
			return false;`, [service, key, value]);
		await waitFor('the service choice stored', async () => (await run(storedUpdates)).value > before || null, 10_000).catch(() => null);
		await sync('window.__beforeReload = true; location.reload(); return true;');
		await waitFor('the reloaded page', async () => (await sync('return !window.__beforeReload && document.readyState === "complete";')) || null, 15_000);
		const seen = await run(`
			const welcome = () => document.body.innerText.includes('Welcome to VoxQuill!');
			let ever = welcome();
			const observer = new MutationObserver(() => { ever ||= welcome(); });
			observer.observe(document.body, { childList: true, subtree: true, characterData: true });
			// Long enough for the workspace and the credential store to have answered.
			const end = Date.now() + 5000;
			while (Date.now() < end && !document.querySelector('[data-testid=record-button]')) await new Promise((r) => setTimeout(r, 100));
			await new Promise((r) => setTimeout(r, 4000));
			observer.disconnect();
			return { ever, service: window.__VOXQUILL_AUTOMATION__.corvane.kv.get('transcription.service') };`);
		const v = seen.value ?? seen;
		check(`a returning ${who} user sees no welcome at start-up`, stored.value === true && v.ever === false && v.service === service,
			json({ stored, seen }));
	}

	// The router hands an address it does not know to the web view, which loads the page afresh.
	await sync("location.href = '/no/such/page'; return true;");
	const notFound = await waitFor('the error page', async () => {
		const s = await sync('return { title: document.title, text: document.body ? document.body.innerText : "" };');
		return /404 - Page Not Found/.test(s.text) ? s : null;
	}, 15_000).catch((e) => ({ error: String(e) }));
	check('an unknown address shows the 404 page',
		notFound.title === 'Page Not Found - VoxQuill' && /Go Home/.test(notFound.text ?? ''),
		json(notFound));
} catch (error) {
	check('the suite ran to its end', false, String(error?.stack ?? error));
} finally {
	writeFileSync(resultFile, json({ session: client.session }));
}
process.exit(checks.failures === 0 ? 0 : 1);
