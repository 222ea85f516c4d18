// One start of the program under WebKitWebDriver (page_paint.sh): the page's own clock for its
// start-up, from the document's request to its first contentful paint, independent of how long
// the program and WebKit's processes took to get there. Writes the figures and the painted home
// page's text to the result file.
//
//   node page_paint.mjs <driver url> <program> <fixtures> <result file> <figures file>
import { writeFileSync } from 'node:fs';
import { driver } from '../../tests/e2e/support/webdriver.mjs';

const [driverUrl, program, , resultFile, figuresFile] = process.argv.slice(2);
const client = driver(driverUrl);
const result = {};
try {
	result.session = await client.open(program);
	await client.interfaceLoaded();
	Object.assign(
		result,
		await client.sync(`
			const nav = performance.getEntriesByType('navigation')[0];
			const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
			return {
				responseEnd: Math.round(nav.responseEnd),
				domContentLoaded: Math.round(nav.domContentLoadedEventEnd),
				firstContentfulPaint: paint ? Math.round(paint.startTime) : null,
				home: document.querySelector('main')?.innerText ?? '' };`)
	);
} catch (error) {
	result.error = String(error);
}
writeFileSync(resultFile, JSON.stringify(result));
writeFileSync(figuresFile, JSON.stringify(result));
