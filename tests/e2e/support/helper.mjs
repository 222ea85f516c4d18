// Helper processes of the end-to-end suites (a tray host, a loopback server, X11 key helpers):
// each is read line by line, and every one started is ended with `endHelpers`.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const children = [];

// A python3 helper whose standard output is read line by line; `nextLine(ms)` answers the next
// line, or null after `ms`.
export function helper(args) {
	const child = spawn('/usr/bin/python3', args, { stdio: ['pipe', 'pipe', 'inherit'] });
	children.push(child);
	const lines = createInterface({ input: child.stdout });
	const queue = [];
	const waiting = [];
	lines.on('line', (line) => (waiting.length ? waiting.shift()(line) : queue.push(line)));
	child.nextLine = (ms = 20_000) =>
		queue.length
			? Promise.resolve(queue.shift())
			: Promise.race([new Promise((r) => waiting.push(r)), new Promise((r) => setTimeout(() => r(null), ms))]);
	return child;
}

export function endHelpers() {
	for (const child of children.splice(0)) child.kill();
}
