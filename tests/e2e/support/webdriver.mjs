// The end-to-end suites' side of WebKitWebDriver: one session on the real program (started with
// --automation), scripts run in its pages, application calls through the page's bridge exactly as
// the interface makes them, and one printed line per check.
import { readFileSync } from 'node:fs';

export function checker() {
	const state = { failures: 0 };
	state.check = (name, ok, detail = '') => {
		console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${detail ? ` — ${detail}` : ''}`);
		if (!ok) state.failures++;
	};
	return state;
}

export async function waitFor(what, fn, ms = 30_000) {
	const end = Date.now() + ms;
	let last;
	while (Date.now() < end) {
		try {
			last = await fn();
			if (last) return last;
		} catch (e) {
			last = e;
		}
		await new Promise((r) => setTimeout(r, 200));
	}
	throw new Error(`timed out waiting for ${what}: ${last}`);
}

export function driver(driverUrl) {
	const client = { session: undefined };
	const request = (method, path, body, ms) =>
		fetch(`${driverUrl}${path}`, {
			method,
			headers: { 'content-type': 'application/json' },
			body: body === undefined ? undefined : JSON.stringify(body),
			signal: AbortSignal.timeout(ms)
		});
	// What the page of the current window answers right after a command gave no answer: whether it
	// still runs scripts and whether it was loaded again meanwhile.
	const probePage = async () => {
		try {
			const response = await request('POST', `/session/${client.session}/execute/sync`, {
				script: 'return { href: location.href, ready: document.readyState, msSinceLoad: Math.round(performance.now()) };',
				args: []
			}, 10_000);
			return JSON.stringify((await response.json()).value);
		} catch (e) {
			return `no answer either (${e.name})`;
		}
	};
	const wd = async (method, path, body) => {
		let response;
		try {
			response = await request(method, path, body, 60_000);
		} catch (e) {
			if (e.name !== 'TimeoutError' || !client.session) throw e;
			throw new Error(`${method} ${path}: no answer in 60 s; the page then: ${await probePage()}`, { cause: e });
		}
		const json = await response.json();
		if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
		return json.value;
	};
	client.wd = wd;
	// Starts the program under the driver; answers the session id.
	client.open = async (program) => {
		const created = await wd('POST', '/session', {
			capabilities: {
				alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args: ['--automation'] } }
			}
		});
		client.session = created.sessionId;
		// A page script may wait on a model load and an inference on a slow machine: give it
		// more than the driver's default of 30 s (each run is still bounded).
		await wd('POST', `/session/${client.session}/timeouts`, { script: 120_000 });
		return client.session;
	};
	client.sync = (script, args = []) => wd('POST', `/session/${client.session}/execute/sync`, { script, args });
	// Runs `body` (an async function body, its arguments in `args`) in the page and answers
	// { value } or { error }.
	client.run = (body, args = []) =>
		wd('POST', `/session/${client.session}/execute/async`, {
			script: `const done = arguments[arguments.length - 1];
				(async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
					.then((value) => done({ value }), (error) => done({ error: String(error && error.stack || error) }));`,
			args
		});
	// One application call from the page: { ok, value } or { ok: false, error }.
	client.call = (cmd, args = {}) =>
		client
			.run('return await window.__VOXQUILL_IPC__.post({ cmd: args[0], args: args[1] });', [cmd, args])
			.then((r) => r.value);
	// Runs a bundled page script (it defines `voxquillE2E`) in the current page and answers the
	// type of its export `name`, so a suite can check that the script loaded.
	client.loadPageScript = (file, name) =>
		client.sync(`${readFileSync(file, 'utf8')}
			;window.voxquillE2E = voxquillE2E; return typeof voxquillE2E[${JSON.stringify(name)}];`);
	// Waits until the current window's page has loaded the interface; answers what it saw.
	client.interfaceLoaded = () =>
		waitFor('the interface in main', async () => {
			const state = await client.sync(`return {
				label: window.__VOXQUILL_IPC__ && window.__VOXQUILL_IPC__.label,
				title: document.title,
				ready: document.readyState,
				origin: location.origin,
				rendered: document.body ? document.body.innerText.trim().length : 0,
				// The main window's services and its globals load right after its first paint.
				started: typeof window.goto === 'function' }`);
			return state.ready === 'complete' && state.rendered > 0 && (state.label !== 'main' || state.started) ? state : null;
		});
	// Switches to the window whose page has the bridge of `label`; answers its handle.
	client.windowWithLabel = (session, label) =>
		waitFor(`the ${label} window`, async () => {
			for (const handle of await wd('GET', `/session/${session}/window/handles`)) {
				await wd('POST', `/session/${session}/window`, { handle });
				const seen = await client.sync('return window.__VOXQUILL_IPC__ && document.readyState === "complete" ? window.__VOXQUILL_IPC__.label : null');
				if (seen === label) return handle;
			}
			return null;
		}, 15_000);
	return client;
}
