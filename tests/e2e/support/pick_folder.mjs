// The user picks a folder in the program's folder dialog, answered from the suite's reply file
// (support/program.bash, e2e_start_answering_dialogs): the only way a folder outside the data
// folder becomes one the file scheme may serve. The reply file is left as it was found.
//
//   await pickFolder(client.call, '/tmp/x/takes');   // → { ok: true, value: '/tmp/x/takes' }
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';

export async function pickFolder(call, folder) {
	const replies = process.env.VOXQUILL_TEST_DIALOG_REPLIES;
	if (!replies) throw new Error('pickFolder needs the suite to answer dialogs (e2e_start_answering_dialogs)');
	const before = existsSync(replies) ? readFileSync(replies) : null;
	writeFileSync(replies, JSON.stringify({ open: folder }));
	try {
		return await call('plugin:dialog|open', { options: { directory: true } });
	} finally {
		if (before === null) rmSync(replies, { force: true });
		else writeFileSync(replies, before);
	}
}
