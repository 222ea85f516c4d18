// Drives the real program through WebKitWebDriver (started by transcription.sh): the interface's
// transcribeBlob, loaded into the main window, turns a WAV recording into text with each local
// engine's generated model, once more with compression through ffmpeg, and refuses a missing
// model. Prints one line per check and the measured times; exits 1 when any check fails.
//
//   node transcription.mjs <driver url> <program> <fixtures.json> <page script> <moonshine dir> <result file>
import { createServer } from 'node:http';
import { readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checker, driver } from './support/webdriver.mjs';

const [driverUrl, program, fixturesFile, pageScript, moonshineDir, resultFile] = process.argv.slice(2);
const fixtures = JSON.parse(readFileSync(fixturesFile, 'utf8'));
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const json = (v) => JSON.stringify(v);

const modelPaths = {
	'transcription.whispercpp.modelPath': fixtures.WHISPER_PHRASE,
	'transcription.parakeet.modelPath': fixtures.PARAKEET_DIR,
	'transcription.moonshine.modelPath': moonshineDir
};
const transcribe = (settings, paths = modelPaths) =>
	client.run('return await window.voxquillE2E.transcribe(args[0], args[1]);', [settings, paths]).then((r) => r.value ?? r);

// The loopback model host: three files, the large one sent in slices so progress has steps.
const modelFiles = [
	{ filename: 'encoder_model.onnx', sizeBytes: 3_000_000 },
	{ filename: 'decoder_model_merged.onnx', sizeBytes: 1_000_000 },
	{ filename: 'tokenizer.json', sizeBytes: 2_000 }
];
const server = createServer(async (req, res) => {
	const file = modelFiles.find((f) => `/${f.filename}` === req.url);
	if (!file) return res.writeHead(404).end();
	res.writeHead(200, { 'content-type': 'application/octet-stream', 'content-length': file.sizeBytes });
	const slice = 100_000;
	for (let sent = 0; sent < file.sizeBytes; sent += slice) {
		res.write(Buffer.alloc(Math.min(slice, file.sizeBytes - sent), 7));
		await new Promise((r) => setTimeout(r, 5));
	}
	res.end();
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = `http://127.0.0.1:${server.address().port}`;

const results = {};
try {
	results.session = await client.open(program);
	const loaded = await client.interfaceLoaded();
	check('main runs the interface', loaded.label === 'main', json(loaded));
	const installed = await client.loadPageScript(pageScript, 'transcribe');
	check('transcribeBlob loads into the page', installed === 'function', json(installed));

	const whisper = await transcribe({ 'transcription.service': 'whispercpp' });
	check('Whisper answers its model\'s phrase', whisper.result?.data === fixtures.WHISPER_PHRASE_TEXT, json(whisper));
	check('the request and its completion are counted',
		json(whisper.events) === json(['transcription_requested', 'transcription_completed']), json(whisper.events));
	results.whisperMs = whisper.ms;

	const compressed = await transcribe({ 'transcription.service': 'whispercpp', 'transcription.compressionEnabled': true });
	check('with compression the Opus file from ffmpeg is transcribed to the same phrase',
		compressed.result?.data === fixtures.WHISPER_PHRASE_TEXT, json(compressed));
	check('the compression is reported, not failed',
		compressed.toasts?.length === 1 && /^info: Audio compressed \/ Reduced file size by \d+%$/.test(compressed.toasts[0]) &&
			json(compressed.events) === json(['transcription_requested', 'compression_completed', 'transcription_completed']),
		json(compressed));
	check('compression leaves no temp file in the data folder', json(compressed.leftovers) === '[]', json(compressed.leftovers));
	results.whisperCompressedMs = compressed.ms;

	const broken = await transcribe({ 'transcription.service': 'whispercpp', 'transcription.compressionEnabled': true,
		'transcription.compressionOptions': '-c:a no_such_encoder' });
	check('a failing ffmpeg run falls back to the original audio with a warning',
		broken.result?.data === fixtures.WHISPER_PHRASE_TEXT && broken.toasts?.[0]?.startsWith('warning: Audio compression failed / ') &&
			broken.events?.includes('compression_failed'), json(broken));
	check('a failed compression leaves no temp file either', json(broken.leftovers) === '[]', json(broken.leftovers));
	check('the compression warning shows ffmpeg\'s error, not its version and build banner',
		/no_such_encoder/.test(broken.toasts?.[0] ?? '') && !/ffmpeg version|configuration:/.test(broken.toasts?.[0] ?? ''),
		json(broken.toasts));

	const parakeet = await transcribe({ 'transcription.service': 'parakeet' });
	// The same signal as the recording suite's, so the test model answers the same text.
	check('Parakeet answers its model\'s text for this signal', parakeet.result?.data === fixtures.PARAKEET_COMMAND_TEXT, json(parakeet));
	results.parakeetMs = parakeet.ms;

	const moonshine = await transcribe({ 'transcription.service': 'moonshine' });
	check('Moonshine answers its model\'s text', moonshine.result?.data === fixtures.MOONSHINE_TEXT, json(moonshine));
	results.moonshineMs = moonshine.ms;

	const missing = await transcribe({ 'transcription.service': 'whispercpp' },
		{ ...modelPaths, 'transcription.whispercpp.modelPath': `${fixtures.WHISPER_PHRASE}.gone` });
	check('a missing model file is refused with its own message',
		missing.result?.error?.title === '❌ Model File Not Found' &&
			missing.result.error.description === `The model file "${fixtures.WHISPER_PHRASE}.gone" does not exist.` &&
			json(missing.events) === json(['transcription_requested', 'transcription_failed']), json(missing));

	// A file that is no model at all: the message says why it could not be loaded.
	const notAModel = join(process.env.TMPDIR ?? '/tmp', 'not-a-model.bin');
	writeFileSync(notAModel, 'this is a text file, not a model');
	const refused = await transcribe({ 'transcription.service': 'whispercpp' },
		{ ...modelPaths, 'transcription.whispercpp.modelPath': notAModel });
	check('a file that is no model is refused with the reason the engine found',
		refused.result?.error?.title === '🤖 Model Loading Error' && /bad magic/.test(refused.result.error.description ?? ''),
		json(refused.result));

	const download = await client.run('return await window.voxquillE2E.downloadFolderModel(args[0], args[1]);', [origin, modelFiles])
		.then((r) => r.value ?? r);
	const steps = (download.seen ?? []).filter((s) => /^\d+$/.test(s)).map(Number);
	check('the model card downloads every file through the native command and activates the folder',
		download.state === 'active' && download.modelPath === download.target && download.refreshed === 'active' &&
			json(download.toasts) === json(['Model downloaded and activated successfully']) &&
			modelFiles.every((f) => statSync(`${download.target}/${f.filename}`, { throwIfNoEntry: false })?.size === f.sizeBytes),
		json(download));
	check('its progress rises through the files, weighted by size, to 100',
		steps.length > 3 && steps.every((p, i) => i === 0 || p >= steps[i - 1]) && steps.at(-1) === 100 &&
			steps.some((p) => p > 0 && p < 75) && steps.some((p) => p >= 75 && p < 100), json(download.seen));

	const ms = (v) => (typeof v === 'number' ? `${v.toFixed(0)} ms` : '-');
	console.log(`info transcribeBlob of 1 s from the page: Whisper ${ms(results.whisperMs)}, ` +
		`Whisper with compression ${ms(results.whisperCompressedMs)}, Parakeet ${ms(results.parakeetMs)}, Moonshine ${ms(results.moonshineMs)}`);
} catch (error) {
	check('the suite ran to its end', false, String(error?.stack ?? error));
} finally {
	server.close();
	writeFileSync(resultFile, JSON.stringify(results));
}
process.exit(checks.failures === 0 ? 0 : 1);
