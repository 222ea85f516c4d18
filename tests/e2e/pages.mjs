// Drives the real program's main window through WebKitWebDriver (started by pages.sh): the
// settings, FFmpeg guide, information and diagnostics pages, their layout in the 500×850 window
// with a screenshot of each, and settings changed through the pages read back after a reload.
//
//   node pages.mjs <driver url> <program> <screenshot folder> <folder the dialog answers> <result file>
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, program, shots, chosenFolder, resultFile] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { run, sync } = client;
const json = (v) => JSON.stringify(v);

const PAGES = [
	['/settings', 'General'],
	['/settings/recording', 'Recording'],
	['/settings/transcription', 'Transcription'],
	['/settings/api-keys', 'API Keys'],
	['/settings/sound', 'Sound'],
	['/settings/analytics', 'Analytics'],
	['/settings/about', 'About & Credits'],
	['/install-ffmpeg', 'Install FFmpeg'],
	['/desktop-app', 'VoxQuill Desktop'],
	['/global-shortcut', 'Change Your Global Keyboard Shortcut'],
	['/macos-enable-accessibility', 'MacOS Accessibility'],
	['/debug/settings-test', '🧪 Settings Diagnostics & Boundary Test Suite']
];

// Goes to a page and waits for its heading and for the settings to arrive from their stores.
const visit = (path, heading) =>
	run(
		`await window.goto(args[0]);
		const end = Date.now() + 8000;
		while (Date.now() < end) {
			if ([...document.querySelectorAll('h1')].some((h) => h.textContent.trim() === args[1])) break;
			await new Promise((r) => setTimeout(r, 100));
		}
		await new Promise((r) => setTimeout(r, 600));
		return [...document.querySelectorAll('h1')].map((h) => h.textContent.trim());`,
		[path, heading]
	);

// Whatever sticks out sideways or lies on a sibling within the page's own content.
const LAYOUT = `
	const root = document.querySelector('main') ?? document.body;
	const clipped = [...root.querySelectorAll('*')].filter((el) => {
		const r = el.getBoundingClientRect();
		if (r.width === 0 || r.height === 0 || getComputedStyle(el).position === 'fixed') return false;
		return r.left < -1 || r.right > innerWidth + 1;
	}).map((el) => el.tagName + '.' + el.className + ' ' + (el.textContent ?? '').trim().slice(0, 30));
	// Text cut off inside its own box: content wider than a box that hides its overflow.
	const cut = [...root.querySelectorAll('*')].filter((el) => {
		const s = getComputedStyle(el);
		return s.overflowX === 'hidden' && el.scrollWidth > el.clientWidth + 1 && s.textOverflow !== 'ellipsis';
	}).map((el) => el.tagName + '.' + el.className);
	const overlaps = [];
	for (const parent of root.querySelectorAll('*')) {
		const kids = [...parent.children].filter((el) => {
			const s = getComputedStyle(el);
			return s.position !== 'absolute' && s.position !== 'fixed' && s.display !== 'none' && el.getBoundingClientRect().height > 0;
		}).map((el) => ({ el, r: el.getBoundingClientRect() }));
		for (let i = 0; i < kids.length; i++) for (let j = i + 1; j < kids.length; j++) {
			const a = kids[i].r, b = kids[j].r;
			if (a.left < b.right - 1 && b.left < a.right - 1 && a.top < b.bottom - 1 && b.top < a.bottom - 1)
				overlaps.push(kids[i].el.tagName + '.' + kids[i].el.className + ' / ' + kids[j].el.tagName + '.' + kids[j].el.className);
		}
	}
	return { width: innerWidth, height: innerHeight, scrollWidth: document.documentElement.scrollWidth,
		scrollHeight: document.documentElement.scrollHeight, clipped, cut, overlaps };`;

// A reload, waited for until the new document has replaced the old one.
async function reload() {
	await sync('window.__beforeReload = true; location.reload(); return true;');
	await waitFor('the reloaded page', async () => (await sync('return !window.__beforeReload && document.readyState === "complete";')) || null, 15_000);
	await client.interfaceLoaded();
}

try {
	await client.open(program);
	await client.interfaceLoaded();
	const at = await sync('return { x: window.screenX, y: window.screenY };');
	const shoot = (name) =>
		execFileSync('import', ['-window', 'root', '-crop', `500x850+${at.x}+${at.y}`, '+repage', join(shots, name)], { timeout: 30_000 });

	for (const [path, heading] of PAGES) {
		const seen = await visit(path, heading);
		const layout = await sync(LAYOUT);
		const name = path.slice(1).replaceAll('/', '-');
		// The top of the page as it opens, and its end when it is longer than the window.
		await sync('window.scrollTo(0, 0); return true;');
		await new Promise((r) => setTimeout(r, 300));
		shoot(`${name}.png`);
		if (layout.scrollHeight > layout.height) {
			await sync('window.scrollTo(0, document.documentElement.scrollHeight); return true;');
			await new Promise((r) => setTimeout(r, 300));
			shoot(`${name}-end.png`);
			await sync('window.scrollTo(0, 0); return true;');
		}
		check(
			`${path} renders in the 500×850 window with nothing clipped, cut or overlapping`,
			(seen.value ?? []).includes(heading) &&
				layout.width === 500 &&
				layout.scrollWidth <= 500 &&
				layout.clipped.length === 0 &&
				layout.cut.length === 0 &&
				layout.overlaps.length === 0,
			json({ seen, ...layout })
		);
	}
	console.log(`     screenshots: ${shots}`);

	// The about page names the system the program runs on, and promises nothing false there: the
	// cloud services are on offer beside it.
	await visit('/settings/about', 'About & Credits');
	const about = await sync('return document.body.innerText;');
	check('the about page names Linux, not macOS, and says when audio leaves the machine',
		about.includes('Local Voice Typing utility for Linux') && about.includes('Linux (X11)') && !/macOS|Mac Only|no clouds/i.test(about) &&
			about.includes('only when you choose a cloud transcription service'),
		json(about.slice(0, 600)));

	// A workspace setting through the sound page, read back from the workspace after a reload.
	await visit('/settings/sound', 'Sound');
	// The workspace stores each change in IndexedDB as its own update; a reload while that write is
	// in flight drops it, as any page's would, so the reload waits for both changes to be stored.
	const storedUpdates = `const db = await new Promise((ok, no) => { const r = indexedDB.open('corvane'); r.onsuccess = () => ok(r.result); r.onerror = () => no(r.error); });
		const count = await new Promise((ok, no) => { const r = db.transaction('updates').objectStore('updates').count(); r.onsuccess = () => ok(r.result); r.onerror = () => no(r.error); });
		db.close(); return count;`;
	const before = (await run(storedUpdates)).value;
	await sync(`[...document.querySelectorAll('[role=radio]')].find((b) => b.textContent.includes('Futuristic Sci-Fi')).click();
		document.querySelector('[data-testid="sound.vadCapture"]').click(); return true;`);
	await waitFor('both changes stored', async () => (await run(storedUpdates)).value >= before + 2 || null, 10_000);
	await reload();
	await visit('/settings/sound', 'Sound');
	const sound = await sync(`return {
		theme: [...document.querySelectorAll('[role=radio][aria-checked=true]')].map((b) => b.querySelector('strong').textContent),
		vadCapture: document.querySelector('[data-testid="sound.vadCapture"]').getAttribute('aria-checked') }`);
	check('a sound setting changed through the page is there after a reload',
		json(sound.theme) === json(['Futuristic Sci-Fi']) && sound.vadCapture === 'false', json(sound));

	// A device setting through the folder dialog's test hook, read back from local storage.
	await visit('/settings/recording', 'Recording');
	const picked = await run(`
		document.querySelector('button[aria-label="Select output folder"]').click();
		const end = Date.now() + 5000;
		while (Date.now() < end) {
			const v = localStorage.getItem('voxquill.device.recording.native.outputFolder');
			if (v && v !== 'null') return v;
			await new Promise((r) => setTimeout(r, 100));
		}
		return null;`);
	await reload();
	await visit('/settings/recording', 'Recording');
	const folder = await sync(`return { stored: JSON.parse(localStorage.getItem('voxquill.device.recording.native.outputFolder')),
		shown: document.querySelector('[data-testid=output-folder]').value }`);
	check('the output folder chosen in the dialog is stored and shown after a reload',
		picked.value === json(chosenFolder) && folder.stored === chosenFolder && folder.shown === chosenFolder, json({ picked, folder }));

	// The guide asks the real shell: this machine's FFmpeg is found.
	await visit('/install-ffmpeg', 'Install FFmpeg');
	const found = await waitFor('the FFmpeg check', async () => {
		const s = await sync('return document.querySelector("[data-testid=ffmpeg-status]").textContent.trim();');
		return s === 'Checking' ? null : s;
	}, 15_000).catch((e) => String(e));
	check('the FFmpeg guide finds the FFmpeg on this machine', found === 'Installed', found);
} catch (error) {
	check('the suite ran to its end', false, String(error?.stack ?? error));
} finally {
	writeFileSync(resultFile, json({ session: client.session }));
}
process.exit(checks.failures === 0 ? 0 : 1);
