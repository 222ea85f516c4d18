import { createServer, type IncomingMessage, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';

/** What the fake saw of one request. Multipart bodies are decoded into `fields` (files by name). */
export type RecordedRequest = {
	method: string;
	path: string;
	query: [string, string][];
	headers: Record<string, string>;
	json?: unknown;
	fields?: Record<string, string | { name: string; type: string; size: number }>;
	bodySize: number;
};

export type FakeAnswer = {
	status?: number;
	json?: unknown;
	text?: string;
	headers?: Record<string, string>;
	/** Close the connection without answering, as a dropped link would. */
	drop?: boolean;
};

/** Success bodies in each provider's wire format. */
export const wire = {
	chat: (content: string | null) => ({
		id: 'chatcmpl-1',
		object: 'chat.completion',
		created: 1,
		model: 'm',
		choices: [{ index: 0, message: { role: 'assistant', content }, finish_reason: 'stop' }]
	}),
	anthropic: (...texts: string[]) => ({
		id: 'msg_1',
		type: 'message',
		role: 'assistant',
		model: 'm',
		content: texts.map((text) => ({ type: 'text', text })),
		stop_reason: 'end_turn',
		stop_sequence: null,
		usage: { input_tokens: 1, output_tokens: 1 }
	}),
	google: (text: string) => ({
		candidates: [{ content: { role: 'model', parts: text ? [{ text }] : [] }, finishReason: 'STOP', index: 0 }]
	}),
	transcription: (text: string) => ({ text }),
	mistral: (text: string | undefined) => ({
		model: 'voxtral-mini-latest',
		text,
		language: 'en',
		segments: [],
		usage: { prompt_audio_seconds: 1, prompt_tokens: 1, total_tokens: 2, completion_tokens: 1 }
	}),
	deepgram: (transcript: string) => ({
		metadata: {},
		results: { channels: [{ alternatives: [{ transcript, confidence: 0.9 }] }] }
	}),
	elevenlabs: (text: string) => ({ language_code: 'en', language_probability: 1, text, words: [] })
};

function defaultAnswer(path: string): FakeAnswer {
	if (path.endsWith('/chat/completions')) return { json: wire.chat('fake completion') };
	if (path === '/v1/messages') return { json: wire.anthropic('fake completion') };
	if (path.includes(':generateContent')) return { json: wire.google('fake completion') };
	if (path.endsWith('/audio/transcriptions')) return { json: wire.transcription('fake transcript') };
	if (path === '/v1/listen') return { json: wire.deepgram('fake transcript') };
	if (path === '/v1/speech-to-text') return { json: wire.elevenlabs('fake transcript') };
	return { status: 404, json: { error: { message: `no route ${path}` } } };
}

async function readBody(req: IncomingMessage): Promise<Buffer> {
	const chunks: Buffer[] = [];
	for await (const chunk of req) chunks.push(chunk as Buffer);
	return Buffer.concat(chunks);
}

async function decode(req: IncomingMessage, body: Buffer): Promise<Pick<RecordedRequest, 'json' | 'fields'>> {
	const type = req.headers['content-type'] ?? '';
	if (type.startsWith('application/json')) return { json: JSON.parse(body.toString('utf8')) };
	if (!type.startsWith('multipart/form-data')) return {};
	// The platform's own multipart parser, so the fake reads exactly what a server would.
	const form = await new Response(new Uint8Array(body), { headers: { 'content-type': type } }).formData();
	const fields: RecordedRequest['fields'] = {};
	for (const [name, value] of form) {
		fields[name] = typeof value === 'string' ? value : { name: value.name, type: value.type, size: value.size };
	}
	return { fields };
}

/**
 * One loopback server speaking every provider's wire format. Each request is recorded; the answer
 * is the next scripted one, or a success in the format its path implies.
 */
export class FakeProviderServer {
	readonly requests: RecordedRequest[] = [];
	#answers: FakeAnswer[] = [];
	#server: Server | null = null;
	#port = 0;

	get origin(): string {
		return `http://127.0.0.1:${this.#port}`;
	}

	async start(): Promise<this> {
		this.#server = createServer((req, res) => {
			void (async () => {
				const body = await readBody(req);
				const url = new URL(req.url ?? '/', 'http://127.0.0.1');
				const headers: Record<string, string> = {};
				for (const [k, v] of Object.entries(req.headers)) if (typeof v === 'string') headers[k] = v;
				this.requests.push({
					method: req.method ?? '',
					path: url.pathname,
					query: [...url.searchParams],
					headers,
					bodySize: body.length,
					...(await decode(req, body))
				});
				const answer = this.#answers.shift() ?? defaultAnswer(url.pathname);
				if (answer.drop) return void req.socket.destroy();
				const text = answer.text ?? JSON.stringify(answer.json ?? {});
				res.writeHead(answer.status ?? 200, {
					'content-type': answer.text !== undefined ? 'text/plain' : 'application/json',
					...answer.headers
				});
				res.end(text);
			})();
		});
		await new Promise<void>((ok) => this.#server!.listen(0, '127.0.0.1', ok));
		this.#port = (this.#server.address() as AddressInfo).port;
		return this;
	}

	/** Scripts the answers of the next requests, in order. */
	reply(...answers: FakeAnswer[]): this {
		this.#answers.push(...answers);
		return this;
	}

	reset(): void {
		this.requests.length = 0;
		this.#answers = [];
	}

	async stop(): Promise<void> {
		const server = this.#server;
		this.#server = null;
		if (server) await new Promise<void>((ok) => server.close(() => ok()));
	}
}

/** An address on loopback where nothing listens: a port just given up by a server. */
export async function refusedOrigin(): Promise<string> {
	const server = await new FakeProviderServer().start();
	const origin = server.origin;
	await server.stop();
	return origin;
}
