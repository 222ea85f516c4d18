// Drives the real program through WebKitWebDriver (started by transformations.sh): the interface's
// transformation engine with the OpenAI client, and the self-hosted transcription wrapper, run in
// the main window and sent through the native http plugin to a loopback server that records what
// arrives. The server sends no CORS headers, so only the native client can reach it from the page.
//
//   node transformations.mjs <driver url> <program> <page script> <result file>
import { createServer } from 'node:http';
import { writeFileSync } from 'node:fs';
import { checker, driver } from './support/webdriver.mjs';

const [driverUrl, program, pageScript, resultFile] = process.argv.slice(2);
const checks = checker();
const check = checks.check;
const client = driver(driverUrl);
const json = (v) => JSON.stringify(v);

// The loopback provider: a chat completion and a transcription, each request recorded.
const requests = [];
const server = createServer(async (req, res) => {
	const chunks = [];
	for await (const chunk of req) chunks.push(chunk);
	const body = Buffer.concat(chunks);
	const type = req.headers['content-type'] ?? '';
	const seen = { method: req.method, path: req.url, authorization: req.headers.authorization ?? null };
	if (type.startsWith('application/json')) seen.json = JSON.parse(body.toString('utf8'));
	if (type.startsWith('multipart/form-data')) {
		const form = await new Response(new Uint8Array(body), { headers: { 'content-type': type } }).formData();
		seen.fields = [...form].map(([k, v]) => [k, typeof v === 'string' ? v : { name: v.name, type: v.type, size: v.size }]);
	}
	requests.push(seen);
	const answer = req.url === '/v1/chat/completions'
		? { id: 'c', object: 'chat.completion', created: 1, model: 'm',
			choices: [{ index: 0, message: { role: 'assistant', content: 'The cat costs $$5.' }, finish_reason: 'stop' }] }
		: req.url === '/v1/audio/transcriptions' ? { text: '  hello from the server \n' }
		: null;
	res.writeHead(answer ? 200 : 404, { 'content-type': 'application/json' });
	res.end(JSON.stringify(answer ?? { error: { message: 'no route' } }));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const origin = `http://127.0.0.1:${server.address().port}`;

const results = {};
try {
	results.session = await client.open(program);
	const loaded = await client.interfaceLoaded();
	check('main runs the interface', loaded.label === 'main', json(loaded));
	const installed = await client.loadPageScript(pageScript, 'promptTransformation');
	check('the engine and clients load into the page', installed === 'function', json(installed));

	// A find-and-replace step, then a prompt step: the transcript's "$$" must reach the provider as spoken.
	const prompt = await client.run('return await window.voxquillE2E.promptTransformation(args[0], args[1]);', [origin, 'teh cat costs $$5']);
	const run = prompt.value?.run;
	check('the prompt transformation completes with the provider\'s text',
		run?.status === 'completed' && run.output === 'The cat costs $$5.', json(prompt));
	check('the run and its step runs are written as they progress',
		json(prompt.value?.written) === json(['run:running', 'step0:running', 'step0:completed', 'step1:running', 'step1:completed', 'run:completed']),
		json(prompt.value?.written));
	const chat = requests.find((r) => r.path === '/v1/chat/completions');
	check('the chat completion arrived through the native client with the key and both messages',
		chat?.method === 'POST' && chat.authorization === 'Bearer sk-e2e-key' &&
			json(chat.json) === json({ model: 'gpt-4o', messages: [{ role: 'system', content: 'Fix the text.' }, { role: 'user', content: 'the cat costs $$5' }] }),
		json(chat));

	const audio = [...Buffer.from('RIFF0000WAVEfmt ')];
	const transcription = await client.run('return await window.voxquillE2E.selfHostedTranscription(args[0], args[1]);', [origin, audio]);
	check('the self-hosted transcription answers the trimmed text',
		transcription.value?.data === 'hello from the server' && transcription.value.error === null, json(transcription));
	const upload = requests.find((r) => r.path === '/v1/audio/transcriptions');
	check('the upload arrived as a multipart form with the file and the fields in order',
		json(upload?.fields) === json([
			['file', { name: 'recording.wav', type: 'audio/wav', size: audio.length }],
			['model', 'e2e-model'], ['language', 'en'], ['temperature', '0']
		]), json(upload));
} catch (error) {
	check('the suite ran to its end', false, String(error?.stack ?? error));
} finally {
	server.close();
	writeFileSync(resultFile, JSON.stringify(results));
}
process.exit(checks.failures === 0 ? 0 : 1);
