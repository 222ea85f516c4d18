// Drives the real program through WebKitWebDriver (started by hardening.sh) with the inputs that
// used to hurt it: a large object posted straight to the message handler, oversized names, lone
// surrogates, and files outside the folders the file scheme serves. Prints one line per check;
// exits 1 on failure.
//
//   node hardening.mjs <driver url> <program>
import { checker, driver, waitFor } from './support/webdriver.mjs';
import { pickFolder } from './support/pick_folder.mjs';

const [driverUrl, program] = process.argv.slice(2);
const { VOXQUILL_E2E_DATA: data, VOXQUILL_E2E_CHOSEN: chosen, VOXQUILL_E2E_ELSEWHERE: elsewhere,
	VOXQUILL_E2E_ROOT_LINK: rootLink, VOXQUILL_E2E_ETC_LINK: etcLink, VOXQUILL_E2E_OTHER_HOME: otherHome, HOME: home } = process.env;
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { wd, sync, run, call } = client;
const show = (r) => JSON.stringify(r)?.slice(0, 400);

// The status and text of a file-scheme fetch of `path` from the current window.
const fetchFile = (path) =>
	run(`const r = await fetch('voxquill-asset://localhost' + args[0]);
		return { status: r.status, text: r.ok ? await r.text() : '' };`, [path]).then((r) => r.value ?? r);
const encode = (path) => path.split('/').map(encodeURIComponent).join('/');

async function callChecks() {
	// Posted raw, a Uint8Array reaches the native side as an object with a key per byte. It is
	// refused at once, and a call posted right behind it is answered. WebKit's own copying of
	// the array holds the page for seconds on a loaded machine, so the page starts the posts on
	// its own and the driver comes back for the outcome.
	const started = Date.now();
	await sync(`setTimeout(() => {
		const handler = window.webkit.messageHandlers.voxquill;
		const big = handler.postMessage(new Uint8Array(1 << 20)).then((v) => ({ answered: v }), (e) => ({ rejected: String(e) }));
		const next = window.__VOXQUILL_IPC__.post({ cmd: 'get_current_recording_id', args: {} });
		Promise.all([big, next]).then(([b, n]) => { window.__hardeningRaw = { big: b, next: n }; });
	}, 0); return true;`);
	const raw = await waitFor('the raw post and the call behind it', () => sync('return window.__hardeningRaw || null'), 180_000);
	console.log(`     the raw post and the call behind it took ${Date.now() - started} ms`);
	const big = raw.big;
	check('a 1 MiB Uint8Array posted raw is refused as no call',
		JSON.stringify(big ?? {}).includes('a call needs its JSON text'), show(raw));
	check('the call posted behind it is answered', raw.next?.ok === true && raw.next.value === null, show(raw));

	const name = 'x'.repeat(5_000_000);
	const missing = await call(name);
	check('a 5 MB command name comes back clipped in "Command … not found"',
		missing?.ok === false && missing.error === `Command ${'x'.repeat(200)}… (5000000 bytes) not found`, show(missing));

	const lone = await call('write_text', { text: 'a\ud800b' });
	check('a lone surrogate is write_text\'s argument error',
		lone?.ok === false && lone.error ===
			'invalid args `text` for command `write_text`: invalid value: string with a lone UTF-16 surrogate, expected valid Unicode text',
		show(lone));
}

async function fileChecks(session) {
	const inside = await fetchFile(encode(`${data}/recordings/probe.txt`));
	check('the file scheme serves a file of the data folder', inside.status === 200 && inside.text === 'inside', show(inside));
	for (const [what, path] of [
		['/etc/hostname', '/etc/hostname'],
		['a file beside the data folder', encode(`${elsewhere}/secret.txt`)],
		['a ".." escape', encode(`${data}/recordings`) + '/..%2F..%2F..%2Felsewhere%2Fsecret.txt'],
		['a link pointing out', encode(`${data}/recordings/link-out.txt`)]
	]) {
		const got = await fetchFile(path);
		check(`the file scheme answers 403 for ${what}`, got.status === 403, show(got));
	}

	// Main may declare only a folder the user chose; any other stays unserved, however ordinary.
	for (const [what, folder, file] of [
		['the home folder itself', home, `${home}/secret.txt`],
		['/root', '/root', '/root/.bashrc'],
		['another home-like folder', otherHome, `${otherHome}/.ssh/id_ed25519`],
		['a folder the user never chose', elsewhere, `${elsewhere}/secret.txt`],
		['the recordings folder before the user picked it', chosen, `${chosen}/take.wav`]
	]) {
		const refused = await call('plugin:asset-scope|declare_folder', { path: folder });
		const got = await fetchFile(encode(file));
		check(`declaring ${what} is refused and its files stay unserved`,
			refused?.ok === false && /not a folder the user chose/.test(refused.error) && got.status === 403, show([refused, got]));
	}

	const picked = await pickFolder(call, chosen);
	const declared = await call('plugin:asset-scope|declare_folder', { path: chosen });
	const after = await fetchFile(encode(`${chosen}/take.wav`));
	check('the recordings folder the user picked is declared and served from then on',
		picked?.value === chosen && declared?.ok === true && after.status === 200 && after.text === 'chosen', show([picked, declared, after]));

	// The root and system folders are never declared, however they are named, even when picked,
	// and the folder declared before stays the only one added.
	for (const [what, path] of [
		['/', '/'],
		['a path whose ".." leads to the root', '/tmp/x/../..'],
		['a link to /', rootLink],
		['/etc', '/etc'],
		['a link to /etc', etcLink]
	]) {
		await pickFolder(call, path);
		const refused = await call('plugin:asset-scope|declare_folder', { path });
		const passwd = await fetchFile('/etc/passwd');
		const kept = await fetchFile(encode(`${chosen}/take.wav`));
		check(`declaring ${what} is refused; /etc/passwd stays unserved`,
			refused?.ok === false && passwd.status === 403 && kept.status === 200, show([refused, passwd.status, kept.status]));
	}

	await client.windowWithLabel(session, 'overlay');
	const hostname = await fetchFile('/etc/hostname');
	check('the overlay reading /etc/hostname is refused', hostname.status === 403, show(hostname));
	const widen = await call('plugin:asset-scope|declare_folder', { path: '/' });
	check('the overlay may not declare a folder', widen?.ok === false && /not allowed/.test(widen.error), show(widen));
}

// Markup that reaches a page must never run as script: the page's content policy admits only the
// program's own scripts. Injected here the ways a stored text could arrive: an inline script
// element, an event-handler attribute, a javascript: URL and a data: URL script. The policy's own
// report (a securitypolicyviolation event) shows that it is the policy that stopped each.
async function injectionChecks(label) {
	const outcome = await run(`
		const seen = [];
		document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective.split(' ')[0]));
		window.__injected = [];
		const box = document.createElement('div');
		document.body.append(box);
		box.innerHTML = '<img src="voxquill://localhost/no-such-image.png" onerror="window.__injected.push(\\'onerror\\')">'
			+ '<a id="vq-js-link" href="javascript:window.__injected.push(\\'href\\')">x</a>';
		const inline = document.createElement('script');
		inline.textContent = "window.__injected.push('inline')";
		document.body.append(inline);
		const data = document.createElement('script');
		data.src = "data:text/javascript,window.__injected.push('data')";
		document.body.append(data);
		document.getElementById('vq-js-link').click();
		await new Promise((r) => setTimeout(r, 1500));
		box.remove(); inline.remove(); data.remove();
		return { ran: window.__injected, violations: seen,
			policy: document.querySelector('meta[http-equiv="content-security-policy"]')?.content ?? null,
			dark: document.documentElement.classList.contains('dark') };`);
	const v = outcome.value ?? {};
	check(`${label}: the page carries a content policy that admits scripts from the program only`,
		/script-src 'self' 'wasm-unsafe-eval' 'sha256-/.test(v.policy ?? '') && !/script-src[^;]*'unsafe-inline'/.test(v.policy ?? ''), show(outcome));
	check(`${label}: the theme script of the page template ran under the policy`, v.dark === true, show(outcome));
	check(`${label}: injected inline script, event handler, javascript: link and data: script do not run`,
		Array.isArray(v.ran) && v.ran.length === 0 && (v.violations ?? []).filter((d) => d === 'script-src' || d === 'script-src-elem' || d === 'script-src-attr').length >= 3,
		show(outcome));
}

let session;
try {
	session = await client.open(program);
	await client.interfaceLoaded();
	await callChecks();
	await injectionChecks('main');
	await fileChecks(session);
	await injectionChecks('overlay');
} catch (e) {
	check('driving the program', false, e.stack || String(e));
} finally {
	if (session) await wd('DELETE', `/session/${session}`).catch(() => null);
}
process.exit(checks.failures ? 1 : 0);
