// Drives the real program through WebKitWebDriver (started by media.sh): what the main window's
// page can do with media without a user gesture or a prompt, and the command that ends our own
// children. Prints one line per check; exits 1 on failure.
//
//   node media.mjs <driver url> <program> <result file>
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { checker, driver, waitFor } from './support/webdriver.mjs';

const [driverUrl, program, resultFile] = process.argv.slice(2);
const results = {};
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const { run, call } = client;
const show = (r) => JSON.stringify(r);

// A WAV of `seconds` of a 440 Hz tone, built in the page (a sound cue's shape: short, mono).
const makeWav = `
	const makeWav = (seconds) => {
		const rate = 16000, n = Math.round(rate * seconds);
		const view = new DataView(new ArrayBuffer(44 + n * 2));
		const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
		text(0, 'RIFF'); view.setUint32(4, 36 + n * 2, true); text(8, 'WAVE');
		text(12, 'fmt '); view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
		view.setUint32(24, rate, true); view.setUint32(28, rate * 2, true); view.setUint16(32, 2, true);
		view.setUint16(34, 16, true); text(36, 'data'); view.setUint32(40, n * 2, true);
		for (let i = 0; i < n; i++) view.setInt16(44 + i * 2, Math.round(8000 * Math.sin(2 * Math.PI * 440 * i / rate)), true);
		return new Uint8Array(view.buffer);
	};`;

// Plays `src` in a fresh Audio element with no gesture; answers what the page saw.
const playScript = `
	const audio = new Audio(args[0]);
	const failed = new Promise((resolve) => audio.addEventListener('error', () => resolve({ mediaError: audio.error && audio.error.code })));
	const played = audio.play().then(() => ({ played: true }), (e) => ({ refused: e.name + ': ' + e.message }));
	const outcome = await Promise.race([played, failed, new Promise((r) => setTimeout(() => r({ timeout: true }), 10000))]);
	if (!outcome.played) return outcome;
	// Playing may take a while to get going on a loaded machine: wait for it to advance, within a bound.
	const start = audio.currentTime;
	for (const end = Date.now() + 10000; audio.currentTime - start <= 0.2 && Date.now() < end; ) {
		await new Promise((r) => setTimeout(r, 50));
	}
	const result = { ...outcome, start, later: audio.currentTime, paused: audio.paused };
	audio.pause();
	return result;`;

async function soundChecks() {
	const blob = await run(`${makeWav}
		const url = URL.createObjectURL(new Blob([makeWav(2)], { type: 'audio/wav' }));
		const result = await (async () => { ${playScript} })();
		URL.revokeObjectURL(url);
		return result;`.replace('args[0]', 'url'));
	const b = blob.value ?? blob;
	check('a cue from a blob URL plays without a gesture', b.played === true, show(b));
	check('its playback advances', b.played && b.later - b.start > 0.2 && !b.paused, show(b));

	const context = await run(`
		const ctx = new AudioContext();
		await Promise.race([ctx.resume(), new Promise((r) => setTimeout(r, 5000))]);
		const state = ctx.state;
		await ctx.close();
		return state;`);
	check('an AudioContext runs without a gesture', context.value === 'running', show(context));

	// The interface's own cues: their clips are assets of the app scheme (and one data URL).
	const cues = await run(`
		const A = window.__VOXQUILL_AUTOMATION__;
		const out = {};
		for (const event of ['manual-start', 'manual-cancel', 'manual-start', 'transcriptionComplete']) {
			const t0 = performance.now();
			const r = await Promise.race([A.sound.playSound(event), new Promise((r) => setTimeout(() => r({ timeout: true }), 10000))]);
			out[event] = { error: r.error ?? null, timeout: r.timeout === true, ms: Math.round(performance.now() - t0) };
		}
		return out;`);
	const c = cues.value ?? cues;
	check("the interface's sound cues play (their play() resolves)",
		Object.values(c).length === 3 && Object.values(c).every((r) => r.error === null && !r.timeout), show(c));

	// The file scheme: WebKit's media player cannot read from a custom scheme; reported, not
	// checked, so a WebKit that learns it shows up here.
	const appData = (await call('plugin:path|resolve_directory', { directory: 14 })).value;
	const file = `${appData}/media-probe.wav`;
	await call('plugin:fs|mkdir', { path: appData, options: { recursive: true } });
	const wav = await run(`${makeWav} return Array.from(makeWav(2));`);
	const written = await call('plugin:fs|write_file', { path: file, data: wav.value });
	const scheme = await run(playScript, ['voxquill-asset://localhost' + file.split('/').map(encodeURIComponent).join('/')]);
	results.schemePlayback = scheme.value ?? scheme;
	console.log(`info <audio> from voxquill-asset: ${show(results.schemePlayback)} (write ${show(written)})`);
}

async function captureChecks() {
	const audio = await run(`
		const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
		const tracks = stream.getTracks().map((t) => ({ kind: t.kind, state: t.readyState }));
		stream.getTracks().forEach((t) => t.stop());
		return { tracks, origin: location.origin };`);
	const a = audio.value;
	check("getUserMedia({audio}) resolves on the app's page",
		a && a.tracks.length === 1 && a.tracks[0].kind === 'audio' && a.tracks[0].state === 'live', show(audio));

	for (const constraints of [{ video: true }, { audio: true, video: true }]) {
		const r = await run(`
			try {
				const stream = await navigator.mediaDevices.getUserMedia(args[0]);
				stream.getTracks().forEach((t) => t.stop());
				return { granted: stream.getTracks().map((t) => t.kind) };
			} catch (e) { return { refused: e.name }; }`, [constraints]);
		// Without a camera WebKit refuses before asking (OverconstrainedError); with one, the
		// program's handler refuses (NotAllowedError). Either way no stream.
		check(`getUserMedia(${show(constraints)}) is refused`, r.value && r.value.refused !== undefined, show(r));
	}
	const display = await run(`
		if (!navigator.mediaDevices.getDisplayMedia) return { refused: 'absent' };
		try { await navigator.mediaDevices.getDisplayMedia({ video: true }); return { granted: true }; }
		catch (e) { return { refused: e.name }; }`);
	check('getDisplayMedia is refused', display.value && display.value.refused !== undefined, show(display));
}

async function killChecks() {
	const spawned = await call('spawn_command', { command: 'sleep 30' });
	const pid = spawned.value;
	check('spawn_command starts a child', Number.isInteger(pid) && pid > 0, show(spawned));
	const alive = (p) => { try { process.kill(p, 0); return true; } catch { return false; } };
	check('the child runs', alive(pid));
	const killed = await call('kill_child_process', { pid });
	check('kill_child_process ends it', killed.ok === true && killed.value === null, show(killed));
	let gone = false;
	try { gone = await waitFor('the child to be reaped', async () => !alive(pid), 5000); } catch { /* reported below */ }
	check('the child is gone and reaped', gone);
	const again = await call('kill_child_process', { pid });
	check('a second kill is refused', again.ok === false && /ESRCH/.test(String(again.error)), show(again));

	// A process of the same user that the program did not start survives a request naming it.
	const foreign = spawn('sleep', ['30'], { stdio: 'ignore' });
	try {
		const refused = await call('kill_child_process', { pid: foreign.pid });
		check('a foreign pid is refused', refused.ok === false && /not a process started by this application/.test(String(refused.error)), show(refused));
		const ids = await call('kill_child_process', { pid: -1 });
		check('a negative pid is an argument error', ids.ok === false && /expected u32/.test(String(ids.error)), show(ids));
		await new Promise((r) => setTimeout(r, 200));
		check('the foreign process still runs', alive(foreign.pid) && foreign.exitCode === null && foreign.signalCode === null);
	} finally {
		foreign.kill('SIGKILL');
	}
}

try {
	results.session = await client.open(program);
	await client.interfaceLoaded();
	await soundChecks();
	await captureChecks();
	await killChecks();
} catch (e) {
	check('the suite ran to its end', false, String(e && e.stack || e));
}
writeFileSync(resultFile, JSON.stringify(results));
process.exit(checks.failures ? 1 : 0);
