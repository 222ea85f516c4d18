/** One setting as the diagnostics see it: read and written through its own store. */
export type SettingAccess = { get: () => unknown; set: (value: unknown) => void };

export type DiagnosticCheck = {
	name: string;
	setting: SettingAccess;
	/** The value written for the test; given the value found, so it always differs from it. */
	testValue: (current: unknown) => unknown;
	/** Read back only after a short wait, for stores that settle asynchronously. */
	wait?: boolean;
};

export type DiagnosticGroup = { name: string; checks: DiagnosticCheck[] };

export type CheckState = { status: 'Idle' | 'Running' | 'Pass' | 'Fail'; ms: number | null; error: string | null };

export type DiagnosticsDeps = {
	sleep: (ms: number) => Promise<void>;
	now: () => number;
	onUpdate: (group: number, check: number, state: CheckState) => void;
};

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** Writes a test value into one setting, reads it back and always puts the user's value back. */
export async function runCheck(check: DiagnosticCheck, sleep: (ms: number) => Promise<void>): Promise<string | null> {
	const remembered = check.setting.get();
	try {
		const value = check.testValue(remembered);
		check.setting.set(value);
		if (check.wait) await sleep(10);
		const read = check.setting.get();
		return same(read, value) ? null : `Expected ${JSON.stringify(value)}, read ${JSON.stringify(read)}`;
	} catch (error) {
		return error instanceof Error ? error.message : String(error);
	} finally {
		check.setting.set(remembered);
	}
}

/** Runs every group in order, pausing 200 ms before the first and 40 ms before each further one. */
export async function runDiagnostics(groups: DiagnosticGroup[], deps: DiagnosticsDeps) {
	const started = deps.now();
	let passed = 0;
	let failed = 0;
	for (const [g, group] of groups.entries()) {
		await deps.sleep(g === 0 ? 200 : 40);
		for (const [c, check] of group.checks.entries()) {
			const t = deps.now();
			deps.onUpdate(g, c, { status: 'Running', ms: null, error: null });
			const error = await runCheck(check, deps.sleep);
			if (error === null) passed++;
			else failed++;
			deps.onUpdate(g, c, { status: error === null ? 'Pass' : 'Fail', ms: deps.now() - t, error });
		}
	}
	return { total: passed + failed, passed, failed, ms: deps.now() - started };
}
