/**
 * Calls `then` once `check` answers true, re-asking whenever the reactive state it reads changes
 * (the settings stores are reactive maps). Answers a stop for a caller that goes away first.
 */
export function whenTrue(check: () => boolean, then: () => void): () => void {
	let done = false;
	let stop = () => {};
	stop = $effect.root(() => {
		$effect(() => {
			if (done || !check()) return;
			done = true;
			// The effect is still running: end it after this pass, not from inside it.
			queueMicrotask(() => {
				stop();
				then();
			});
		});
	});
	return () => {
		done = true;
		stop();
	};
}
