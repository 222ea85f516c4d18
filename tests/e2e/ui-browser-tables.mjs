// The recordings and transformations pages in Chromium with the fake bridge (called from
// ui-browser.mjs). Rows are written through the page's automation hook, as the pipeline would.

const PREFIX = 'corvane-recordings-data-table-';
const hook = 'const A = window.__VOXQUILL_AUTOMATION__;';

// Twelve recordings a minute apart: r00 is the oldest, r11 the newest; r03 has no transcript.
const seedRows = () =>
	Array.from({ length: 12 }, (_, i) => {
		const at = new Date(Date.UTC(2026, 0, 1, 12, i)).toISOString();
		const n = String(i).padStart(2, '0');
		return { id: `r${n}`, title: `Take ${n}`, recordedAt: at, updatedAt: at, transcript: i === 3 ? '' : `words of take ${n}`, transcriptionStatus: 'DONE' };
	});

async function openRecordings(page, origin) {
	await page.goto(origin + '/recordings');
	await page.waitForFunction(() => !!window.__VOXQUILL_AUTOMATION__);
	await page.evaluate(
		async ([body, rows]) => {
			const A = window.__VOXQUILL_AUTOMATION__;
			await A.corvane.whenReady;
			for (const row of rows) if (!A.recordings.get(row.id)) A.recordings.set(row);
			void body;
		},
		[hook, seedRows()]
	);
	await page.getByTestId('recordings-table').waitFor();
}

const visibleIds = (page) =>
	page.$$eval('[data-testid=recordings-table] tbody tr[data-row-id]', (rows) => rows.map((r) => r.dataset.rowId));
const headers = (page) => page.$$eval('[data-testid=recordings-table] thead th', (ths) => ths.map((t) => t.dataset.column));
const selectionText = (page) => page.getByTestId('selection-count').textContent();
const expectEqual = (what, got, want) => {
	if (JSON.stringify(got) !== JSON.stringify(want)) throw new Error(`${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
};

export async function tablesChecks({ browser, origin, installFakeBridge, check }) {
	const context = await browser.newContext({ permissions: ['clipboard-read', 'clipboard-write'] });
	context.setDefaultTimeout(10000);
	await context.addInitScript(installFakeBridge);
	const errors = [];
	const page = await context.newPage();
	page.on('pageerror', (e) => errors.push(e.message));
	const defaultsIds = ['r11', 'r10', 'r09', 'r08', 'r07', 'r06', 'r05', 'r04', 'r03', 'r02'];
	const defaultHeaders = ['select', 'title', 'recordedAt', 'transcript', 'latestTransformationRunOutput', 'audio', 'actions'];

	try {
		await check('recordings: newest first, ten a page, ID and Updated At hidden, paging', async () => {
			await openRecordings(page, origin);
			await page.waitForFunction(() => document.querySelectorAll('[data-testid=recordings-table] tbody tr[data-row-id]').length === 10);
			expectEqual('first page', await visibleIds(page), defaultsIds);
			expectEqual('columns', await headers(page), defaultHeaders);
			expectEqual('count', await selectionText(page), '0 of 12 row(s) selected.');
			if (!(await page.getByRole('button', { name: 'Previous' }).isDisabled())) throw new Error('Previous enabled on the first page');
			await page.getByRole('button', { name: 'Next' }).click();
			expectEqual('second page', await visibleIds(page), ['r01', 'r00']);
			await page.getByRole('button', { name: 'Previous' }).click();
		});

		await check('recordings: sorting, visibility and selection survive a reload; the page does not', async () => {
			await page.getByRole('button', { name: /^Title/ }).click(); // ascending by title
			await page.getByRole('button', { name: /^Columns/ }).click();
			await page.getByRole('menuitemcheckbox', { name: /ID/ }).click();
			await page.getByRole('menuitemcheckbox', { name: /Audio/ }).click();
			await page.keyboard.press('Escape');
			const boxes = page.locator('[data-testid=recordings-table] tbody tr').getByRole('checkbox', { name: 'Select row' });
			await boxes.nth(0).check();
			await boxes.nth(2).check();
			await page.getByRole('button', { name: 'Next' }).click();
			expectEqual('stored', await page.evaluate((p) => [localStorage.getItem(p + 'sorting'), localStorage.getItem(p + 'column-visibility'), localStorage.getItem(p + 'row-selection')], PREFIX), [
				'[{"id":"title","desc":false}]',
				'{"id":true,"updatedAt":false,"audio":false}',
				'{"r00":true,"r02":true}'
			]);
			await page.reload();
			await page.getByTestId('recordings-table').waitFor();
			await page.waitForFunction(() => document.querySelectorAll('[data-testid=recordings-table] tbody tr[data-row-id]').length === 10);
			expectEqual('first page by title', (await visibleIds(page)).slice(0, 3), ['r00', 'r01', 'r02']);
			expectEqual('columns', await headers(page), ['select', 'id', 'title', 'recordedAt', 'transcript', 'latestTransformationRunOutput', 'actions']);
			expectEqual('count', await selectionText(page), '2 of 12 row(s) selected.');
		});

		await check('recordings: a corrupted stored state falls back to the defaults', async () => {
			await page.evaluate((p) => {
				localStorage.setItem(p + 'sorting', '{"id":"title"');
				localStorage.setItem(p + 'column-visibility', '{"id":"shown"}');
				localStorage.setItem(p + 'row-selection', '["r00"]');
			}, PREFIX);
			await page.reload();
			await page.getByTestId('recordings-table').waitFor();
			await page.waitForFunction(() => document.querySelectorAll('[data-testid=recordings-table] tbody tr[data-row-id]').length === 10);
			expectEqual('rows', await visibleIds(page), defaultsIds);
			expectEqual('columns', await headers(page), defaultHeaders);
			expectEqual('count', await selectionText(page), '0 of 12 row(s) selected.');
		});

		await check('recordings: the filter matches title or transcript and says when nothing matches', async () => {
			const filter = page.getByPlaceholder('Filter transcripts...');
			await filter.fill('TAKE 07');
			await page.waitForFunction(() => document.querySelectorAll('[data-testid=recordings-table] tbody tr[data-row-id]').length === 1);
			expectEqual('count', await selectionText(page), '0 of 1 row(s) selected.');
			await filter.fill('nothing like this');
			await page.getByText('No recordings found').waitFor();
			await page.getByText('Try adjusting your search or filters.').waitFor();
			// In a window as narrow as the application's the table scrolls sideways: the message
			// stays whole and centred in what its frame shows.
			const size = page.viewportSize();
			await page.setViewportSize({ width: 500, height: 850 });
			const placed = await page.waitForFunction(() => {
				const title = [...document.querySelectorAll('td.empty strong')].find((e) => e.textContent === 'No recordings found');
				const text = (el) => { const r = document.createRange(); r.selectNodeContents(el); return r.getBoundingClientRect(); };
				const frame = title?.closest('.frame').getBoundingClientRect();
				if (!frame || title.closest('table').getBoundingClientRect().width <= frame.width) return null;
				const mid = (frame.left + frame.right) / 2;
				return [text(title), text(title.nextElementSibling)].every((b) => b.left >= frame.left && b.right <= frame.right && Math.abs((b.left + b.right) / 2 - mid) <= 2);
			}, null, { timeout: 5000 }).then(() => true, () => false);
			await page.setViewportSize(size);
			if (!placed) throw new Error('the empty message is not centred in the visible frame');
			await filter.fill('');
		});

		await check('recordings: copy by template, with an unknown field and an empty transcript', async () => {
			const boxes = page.locator('[data-testid=recordings-table] tbody tr').getByRole('checkbox', { name: 'Select row' });
			// r11, r10 and r03 (no transcript), in table order newest first.
			await boxes.nth(0).check();
			await boxes.nth(1).check();
			await boxes.nth(8).check();
			await page.getByRole('button', { name: 'Copy transcripts from selected recordings' }).click();
			const dialog = page.getByTestId('copy-transcripts');
			const preview = dialog.getByLabel('Preview of copied text');
			const wantDefault = ['2026-01-01T12:11:00.000Z words of take 11', '2026-01-01T12:10:00.000Z words of take 10'].join('\n');
			expectEqual('default preview', await preview.inputValue(), wantDefault);
			await dialog.getByLabel('Template').fill('{{title}}: {{transcript}}{{foo}}');
			await dialog.getByLabel('Delimiter').fill(', ');
			expectEqual('preview', await preview.inputValue(), 'Take 11: words of take 11, Take 10: words of take 10');
			await dialog.getByRole('button', { name: 'Copy Transcriptions' }).click();
			await dialog.waitFor({ state: 'detached' });
			expectEqual('clipboard', await page.evaluate(() => navigator.clipboard.readText()), 'Take 11: words of take 11, Take 10: words of take 10');
		});

		await check('recordings: transcribing a row whose audio cannot be read says so and leaves the row as it was', async () => {
			// The fake bridge has no file system, so the audio store cannot load the take.
			await page.locator('tr[data-row-id=r05]').getByRole('button', { name: 'Retry transcription' }).click();
			await page.getByText('⚠️ Failed to fetch audio').first().waitFor();
			await page.getByText('📋 Transcribing...').waitFor({ state: 'detached' });
			const row = await page.evaluate(() => window.__VOXQUILL_AUTOMATION__.recordings.get('r05'));
			expectEqual('row', [row.transcriptionStatus, row.transcript], ['DONE', 'words of take 05']);
		});

		await check('recordings: bulk delete asks, then removes the selected rows', async () => {
			await page.getByRole('button', { name: 'Delete selected recordings' }).click();
			const confirm = page.getByTestId('confirmation-dialog');
			await confirm.getByRole('heading', { name: 'Delete recordings' }).waitFor();
			await confirm.getByText('Are you sure you want to delete these recordings?').waitFor();
			await confirm.getByRole('button', { name: 'Delete' }).click();
			await page.getByText('Deleted recordings!').first().waitFor();
			const left = await page.evaluate(() => ['r11', 'r10', 'r03', 'r09'].map((id) => !!window.__VOXQUILL_AUTOMATION__.recordings.get(id)));
			expectEqual('rows left', left, [false, false, false, true]);
			expectEqual('count', await selectionText(page), '0 of 9 row(s) selected.');
		});

		await check('recordings: the editor guards unsaved changes, saves, and deletes its row', async () => {
			const row = page.locator('tr[data-row-id=r09]');
			await row.getByRole('button', { name: 'Edit recording' }).click();
			let dialog = page.getByTestId('edit-recording');
			if (!(await dialog.getByRole('button', { name: 'Save' }).isDisabled())) throw new Error('Save enabled before a change');
			await dialog.getByLabel('Title').fill('Edited title');
			await page.keyboard.press('Escape');
			const confirm = page.getByTestId('confirmation-dialog');
			await confirm.getByText('You have unsaved changes. Are you sure you want to leave?').waitFor();
			await confirm.getByRole('button', { name: 'Leave' }).click();
			await dialog.waitFor({ state: 'detached' });
			expectEqual('title after leaving', await page.evaluate(() => window.__VOXQUILL_AUTOMATION__.recordings.get('r09').title), 'Take 09');

			await row.getByRole('button', { name: 'Edit recording' }).click();
			dialog = page.getByTestId('edit-recording');
			expectEqual('a fresh copy', await dialog.getByLabel('Title').inputValue(), 'Take 09');
			await dialog.getByLabel('Transcript').fill('<b>not bold</b>');
			await dialog.getByRole('button', { name: 'Save' }).click();
			await page.getByText('Updated recording!').first().waitFor();
			await dialog.waitFor({ state: 'detached' });
			// Transcripts are text: the markup shows as typed and makes no element.
			await row.getByText('<b>not bold</b>').waitFor();
			if (await row.locator('b').count()) throw new Error('the transcript was rendered as HTML');

			await row.getByRole('button', { name: 'Edit recording' }).click();
			dialog = page.getByTestId('edit-recording');
			await dialog.getByRole('button', { name: 'Delete' }).click();
			await confirm.getByRole('heading', { name: 'Delete recording' }).waitFor();
			await confirm.getByRole('button', { name: 'Delete' }).click();
			await page.getByText('Deleted recording!').first().waitFor();
			await dialog.waitFor({ state: 'detached' });
			await row.waitFor({ state: 'detached' });
		});

		await check('transformations: create with a find-replace step, test it unsaved, then find it in the table', async () => {
			await page.goto(origin + '/transformations');
			await page.getByText('No transformations yet').waitFor();
			await page.getByRole('button', { name: 'Create Transformation' }).click();
			const dialog = page.getByTestId('transformation-dialog');
			await dialog.getByLabel('Title').fill('Shout');
			await dialog.getByRole('button', { name: 'Add Your First Step' }).click();
			await dialog.getByLabel('Step type').selectOption('find_replace');
			await dialog.getByLabel('Find Text').fill('quiet');
			await dialog.getByLabel('Replace Text').fill('LOUD');
			const run = dialog.getByRole('button', { name: 'Run Transformation' });
			await dialog.getByLabel('Input', { exact: true }).fill('   ');
			if (!(await run.isDisabled())) throw new Error('Run enabled for a blank input');
			await dialog.getByLabel('Input', { exact: true }).fill('a quiet word, quiet');
			await run.click();
			await dialog.getByLabel('Output', { exact: true }).and(page.locator('textarea')).waitFor();
			await page.waitForFunction(() => [...document.querySelectorAll('[data-testid=test-panel] textarea')].some((t) => t.value === 'a LOUD word, LOUD'));
			if (await page.evaluate(() => window.__VOXQUILL_AUTOMATION__.corvane.tables.transformations.count()) !== 0)
				throw new Error('the test run saved the transformation');
			await dialog.getByRole('button', { name: 'Create' }).click();
			await page.getByText('Created transformation!').first().waitFor();
			await page.locator('[data-testid=transformations-table] tbody tr[data-row-id]').filter({ hasText: 'Shout' }).waitFor();
			const steps = await page.evaluate(() => {
				const A = window.__VOXQUILL_AUTOMATION__;
				const t = A.corvane.tables.transformations.getAllValid()[0];
				return A.corvane.tables.transformationSteps.getAllValid().filter((s) => s.transformationId === t.id).map((s) => [s.type, s.findText, s.replaceText]);
			});
			expectEqual('saved steps', steps, [['find_replace', 'quiet', 'LOUD']]);
		});

		await check('transformations: the selection toggle sets the setting; the editor shows the test run and guards unsaved changes', async () => {
			const row = page.locator('[data-testid=transformations-table] tbody tr[data-row-id]').filter({ hasText: 'Shout' });
			await row.getByRole('button', { name: 'Select this transformation to run on future transcriptions' }).click();
			await row.getByRole('button', { name: 'Transformation selected to run on future transcriptions' }).waitFor();
			await row.getByRole('button', { name: 'Edit transformation, test transformation, and view run history' }).click();
			const dialog = page.getByTestId('transformation-dialog');
			// The test panel's run is in the transformation's history, with its input and output.
			const history = dialog.getByTestId('run-history');
			await history.getByText('completed', { exact: true }).waitFor();
			await history.getByRole('button', { name: 'Expand run' }).click();
			await history.getByTitle('Input', { exact: true }).getByText('a quiet word, quiet').waitFor();
			await history.getByTitle('Step Output', { exact: true }).getByText('a LOUD word, LOUD').waitFor();
			await history.getByText('a LOUD word, LOUD').first().waitFor();
			await dialog.getByRole('button', { name: 'Delete step' }).click();
			await dialog.getByRole('button', { name: 'Close' }).click();
			await page.getByTestId('confirmation-dialog').getByRole('button', { name: 'Leave' }).click();
			await dialog.waitFor({ state: 'detached' });
			const count = await page.evaluate(() => window.__VOXQUILL_AUTOMATION__.corvane.tables.transformationSteps.count());
			expectEqual('steps kept', count, 1);
		});

		await check('recordings and transformations pages threw nothing', async () => {
			if (errors.length) throw new Error(errors.join('\n'));
		});
	} finally {
		await context.close();
	}
}
