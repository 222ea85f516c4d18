// The settings, FFmpeg guide and diagnostics pages in Chromium with the fake bridge of
// ui-browser.mjs: every control writes at once and survives a reload, API keys never come back
// into the page, the guide notices FFmpeg appearing, and the diagnostics leave settings as found.

const device = (page, key) => page.evaluate((k) => JSON.parse(localStorage.getItem(`voxquill.device.${k}`) ?? 'null'), key);
const keyring = (page, key) => page.evaluate((k) => sessionStorage.getItem(`fake.keyring.${k}`), key);
const checked = (page, id) => page.getByTestId(id).getAttribute('aria-checked');

const escape = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Toasts sit at the bottom of the window: bring a control to the middle, clear of them.
async function press(locator) {
	await locator.evaluate((el) => el.scrollIntoView({ block: 'center' }));
	await locator.click();
}

async function pick(page, id, option) {
	await press(page.getByTestId(id));
	// An option's name may go on with its detail and badge.
	await page.getByRole('option', { name: new RegExp(`^${escape(option)}( |$)`) }).click();
	await page.getByRole('listbox').waitFor({ state: 'detached' });
}

async function expectText(page, id, pattern) {
	const text = await page.getByTestId(id).innerText();
	if (!pattern.test(text)) throw new Error(`${id}: "${text}" does not match ${pattern}`);
}

function equal(what, actual, expected) {
	if (JSON.stringify(actual) !== JSON.stringify(expected))
		throw new Error(`${what}: ${JSON.stringify(actual)}, expected ${JSON.stringify(expected)}`);
}

export async function pageChecks({ context, origin, check, errors }) {
	const c = await context.newPage();
	c.on('pageerror', (e) => errors.push(e.message));
	// Toasts (the welcome, device warnings) may lie over the controls these checks click.
	const clickThroughToasts = () => c.addStyleTag({ content: '[data-sonner-toast] { pointer-events: none !important; }' });
	const open = async (path) => {
		await c.goto(origin + path);
		await c.locator('h1').first().waitFor();
		await clickThroughToasts();
	};
	const reload = async () => {
		await c.reload();
		await c.locator('h1').first().waitFor();
		await clickThroughToasts();
		// The workspace settings arrive from IndexedDB just after the first paint.
		await c.waitForTimeout(300);
	};

	await check('general: switches and the retention lists survive a reload; Enter hides with paste', async () => {
		await open('/settings');
		const clipboard = await checked(c, 'output-clipboard');
		await c.getByTestId('output-clipboard').click();
		await pick(c, 'retention-strategy', 'Keep Limited Number');
		await pick(c, 'retention-max', '0 Recordings (Never Save)');
		await c.getByTestId('output-enter').click();
		await c.getByTestId('output-cursor').click();
		await c.getByTestId('output-enter').waitFor({ state: 'detached' });
		await reload();
		equal('clipboard switch', await checked(c, 'output-clipboard'), clipboard === 'true' ? 'false' : 'true');
		await expectText(c, 'retention-max', /^0 Recordings \(Never Save\)/);
		await c.getByTestId('output-cursor').click();
		// Hidden, its value stayed as it was.
		equal('enter switch', await checked(c, 'output-enter'), 'true');
		await pick(c, 'retention-max', '25 Recordings');
		await reload();
		await expectText(c, 'retention-max', /^25 Recordings/);
	});

	await check('recording: sample rate, the FFmpeg builder and the output folder write the device settings', async () => {
		await open('/settings/recording');
		// Earlier checks may have left another mode or method.
		await pick(c, 'setting-recording-mode', 'Manual');
		await pick(c, 'recording-method', 'Native (PulseAudio)');
		await pick(c, 'native-sample-rate', '48 kHz - Studio quality');
		await press(c.getByRole('button', { name: 'Select output folder' }));
		await c.waitForFunction(() => localStorage.getItem('voxquill.device.recording.native.outputFolder') === '"/home/fake/Chosen Recordings"');
		await reload();
		await expectText(c, 'native-sample-rate', /^48 kHz/);
		equal('folder shown', await c.getByTestId('output-folder').inputValue(), '/home/fake/Chosen Recordings');
		await press(c.getByRole('button', { name: 'Reset to default folder' }));
		await c.waitForFunction(() => document.querySelector('[data-testid=output-folder]').value.endsWith('com.voxquill.app/recordings'));
		equal('folder after reset', await device(c, 'recording.native.outputFolder'), null);

		await pick(c, 'recording-method', 'FFmpeg');
		await pick(c, 'ffmpeg-format', 'OGG - Good compression');
		equal('output options', await device(c, 'recording.ffmpeg.outputOptions'), '-f ogg -acodec libvorbis -q:a 5 -ar 16000 -ac 1');
		await expectText(c, 'ffmpeg-command', /^ffmpeg -f pulse -i "[^"]+" -f ogg -acodec libvorbis .* "\/.*\/recordings\/[\w-]{21}\.ogg"$/);
		// Typed by hand, the options read back as the choices they stand for.
		await c.locator('#recording\\.ffmpeg\\.outputOptions').fill('-acodec libmp3lame -b:a 256k -ar 16000 -ac 1');
		await expectText(c, 'ffmpeg-format', /^MP3/);
		await expectText(c, 'ffmpeg-bitrate', /^256 kbps/);
		await reload();
		await expectText(c, 'ffmpeg-format', /^MP3/);
	});

	const withoutFfmpeg = async (fn) => {
		await c.evaluate(() => localStorage.setItem('fake.ffmpeg', 'missing'));
		try {
			await fn();
		} finally {
			await c.evaluate(() => localStorage.removeItem('fake.ffmpeg'));
		}
	};

	await check('recording: FFmpeg method without FFmpeg warns about it and not about compression', () =>
		withoutFfmpeg(async () => {
			await c.evaluate(() => localStorage.setItem('voxquill.device.recording.method', '"ffmpeg"'));
			await open('/settings/recording');
			await c.getByText('FFmpeg Not Installed').waitFor();
			await c.getByRole('link', { name: 'Install FFmpeg →' }).waitFor();
			equal('compression notice', await c.getByText('Enable Compression for Faster Uploads').count(), 0);
			await pick(c, 'recording-method', 'Native (PulseAudio)');
		})
	);

	await check('transcription: Parakeet disables language, temperature and prompt; a cloud model survives a reload', async () => {
		await open('/settings/transcription');
		await pick(c, 'transcription-service', 'Parakeet');
		await reload();
		await c.getByText('Parakeet automatically detects the language').waitFor();
		await c.getByText('System prompt is not supported for local models (Parakeet, Moonshine)').waitFor();
		equal('disabled', [
			await c.getByTestId('output-language').isDisabled(),
			await c.locator('#temperature').isDisabled(),
			await c.locator('#system-prompt').isDisabled()
		], [true, true, true]);
		await c.locator('[data-testid=local-model-picker][data-engine=parakeet]').waitFor({ state: 'attached' });

		await pick(c, 'transcription-service', 'OpenAI');
		await expectText(c, 'cloud-model', /^whisper-1/);
		await pick(c, 'cloud-model', 'gpt-4o-transcribe');
		await c.locator('#temperature').fill('0.7');
		await c.locator('#temperature').blur();
		await reload();
		await expectText(c, 'cloud-model', /^gpt-4o-transcribe/);
		equal('temperature', await c.locator('#temperature').inputValue(), '0.7');
		await pick(c, 'transcription-service', 'Whisper C++');
	});

	await check('transcription: compression presets write their options; the switch stays off without FFmpeg', async () => {
		await open('/settings/transcription');
		await c.getByTestId('compression-enabled').click();
		await c.getByRole('button', { name: /MP3/ }).click();
		await c.waitForFunction(() => document.querySelector('#compression-options')?.value === '-c:a libmp3lame -b:a 32k -ar 16000 -ac 1 -q:a 9');
		await reload();
		equal('preset chosen', await c.getByRole('button', { name: /MP3/ }).getAttribute('aria-pressed'), 'true');
		await c.getByTestId('compression-enabled').click();
		await withoutFfmpeg(async () => {
			await reload();
			await c.getByText('FFmpeg Required').waitFor();
			equal('switch disabled', await c.getByTestId('compression-enabled').isDisabled(), true);
		});
	});

	await check('sound and analytics keep their choices across a reload', async () => {
		await open('/settings/sound');
		await c.getByRole('radio', { name: /Futuristic Sci-Fi/ }).click();
		await c.getByTestId('sound.vadCapture').click();
		await reload();
		equal('theme', await c.getByRole('radio', { name: /Futuristic Sci-Fi/ }).getAttribute('aria-checked'), 'true');
		equal('vad capture', await checked(c, 'sound.vadCapture'), 'false');

		await open('/settings/analytics');
		await c.getByTestId('analytics-enabled').click();
		// Switching on is itself the first event logged.
		await c.waitForFunction(() => window.__fakeCalls.includes('plugin:aptabase|track_event'));
		await reload();
		await expectText(c, 'analytics-badge', /^Enabled$/);
		await expectText(c, 'analytics-footer', /Analytics active/);
		await c.getByTestId('analytics-enabled').click();
		await expectText(c, 'analytics-badge', /^Disabled$/);
	});

	const SECRET = 'sk-test-SECRET-4711';
	const leaks = () =>
		c.evaluate(
			(s) =>
				[
					document.documentElement.outerHTML.includes(s) && 'markup',
					[...document.querySelectorAll('input, textarea')].some((e) => e.value.includes(s)) && 'a field',
					Object.values({ ...localStorage }).some((v) => v.includes(s)) && 'local storage'
				].filter(Boolean),
			SECRET
		);

	await check('an API key goes to the credential store and is never shown back', async () => {
		await open('/settings/api-keys');
		await c.getByRole('tab', { name: 'Transcription (5)' }).click();
		const field = c.locator('#transcription-apiKeys-openai');
		await field.fill(SECRET);
		await field.press('Enter');
		await c.waitForFunction(() => sessionStorage.getItem('fake.keyring.apiKeys.openai') !== null);
		equal('stored', await keyring(c, 'apiKeys.openai'), SECRET);
		equal('field emptied', await field.inputValue(), '');
		await reload();
		await c.getByRole('button', { name: 'Remove OpenAI API Key' }).first().waitFor();
		equal('leaks', await leaks(), []);
		await open('/debug/settings-test');
		await expectText(c, 'inspector', /OpenAI API key\s+✓ Set \(Masked\)/);
		equal('leaks on the diagnostics page', await leaks(), []);
	});

	await check('an API key is stored as it is typed, before the field is left', async () => {
		await open('/settings/api-keys');
		await c.getByRole('tab', { name: 'Transcription (5)' }).click();
		const field = c.locator('#transcription-apiKeys-groq');
		await field.click();
		await field.pressSequentially('gsk_typed');
		await c.waitForFunction(() => sessionStorage.getItem('fake.keyring.apiKeys.groq') !== null, null, { timeout: 5000 });
		equal('stored while typing', await keyring(c, 'apiKeys.groq'), 'gsk_typed');
		equal('still focused', await field.evaluate((el) => el === document.activeElement), true);
		// Emptying the field puts back what was saved before typing began: here, no key.
		await field.fill('');
		await c.waitForFunction(() => sessionStorage.getItem('fake.keyring.apiKeys.groq') === null, null, { timeout: 5000 });
		await field.blur();
	});

	await check('the FFmpeg guide shows Linux steps while missing and switches once FFmpeg appears', () =>
		withoutFfmpeg(async () => {
		await open('/install-ffmpeg');
		await expectText(c, 'ffmpeg-status', /^Not Found$/);
		await c.getByRole('tab', { name: 'Linux', selected: true }).waitFor();
		await c.getByText('sudo apt update && sudo apt install ffmpeg').waitFor();
		await c.evaluate(() => localStorage.removeItem('fake.ffmpeg'));
		const t = Date.now();
		await c.getByText('FFmpeg is installed!').waitFor({ timeout: 8000 });
		const waited = Date.now() - t;
		if (waited > 6500) throw new Error(`noticed after ${waited} ms`);
		// Gone again: the next timer is 30 s away, "Check again" asks at once.
		await c.evaluate(() => localStorage.setItem('fake.ffmpeg', 'missing'));
		await c.waitForTimeout(1100);
		await c.getByRole('button', { name: 'Check again' }).click();
		await expectText(c, 'ffmpeg-status', /^Not Found$/);
		})
	);

	await check('the diagnostics pass and leave every setting as it was', async () => {
		await open('/debug/settings-test');
		const run = async () => {
			await c.getByTestId('run-diagnostics').click();
			await expectText(c, 'run-diagnostics', /Running Suite/);
			await c.getByTestId('diagnostics-summary').waitFor({ timeout: 10000 });
			await expectText(c, 'diagnostics-summary', /^(\d+) checks · \1 passed · 0 failed/);
			// Let queued credential-store writes land before comparing.
			await c.waitForTimeout(300);
		};
		// A setting at its default may come back stored explicitly, with the same value; after one run
		// every touched setting is stored, so the second run can be compared exactly.
		await run();
		const snapshot = () =>
			c.evaluate(() => ({
				device: Object.fromEntries(Object.entries({ ...localStorage }).filter(([k]) => k.startsWith('voxquill.device.')).sort()),
				keyring: Object.fromEntries(Object.entries({ ...sessionStorage }).filter(([k]) => k.startsWith('fake.keyring.')).sort()),
				inspector: document.querySelector('[data-testid=inspector]').innerText
			}));
		const before = await snapshot();
		await run();
		equal('settings after the run', await snapshot(), before);
		await reload();
		equal('settings after a reload', await snapshot(), before);
	});

	await c.close();
}
