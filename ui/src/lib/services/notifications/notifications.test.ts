import { describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import { CorvaneError } from '$lib/result/corvane-error';
import { hashNanoidToNumber } from './hash-nanoid-to-number';
import { DesktopNotificationService } from './notification-service';
import { Notify } from './notify';
import { ToastService, toastDuration, type Toaster } from './toast-service';

function fakeToaster() {
	const shown: { variant: string; title: string; options: any }[] = [];
	const variant = (name: string) => (title: string, options: any) => (
		shown.push({ variant: name, title, options }),
		options.id
	);
	const toaster: Toaster = {
		success: variant('success'),
		error: variant('error'),
		warning: variant('warning'),
		info: variant('info'),
		loading: variant('loading'),
		dismiss: vi.fn()
	};
	return { toaster, shown };
}

/** A notification plugin that keeps its active notifications like the native one. */
function fakePlugin(granted = true) {
	const bridge = new FakeBridge();
	const active = new Map<number, string>();
	bridge
		.answer('plugin:notification|is_permission_granted', granted)
		.answer('plugin:notification|request_permission', granted ? 'granted' : 'denied')
		.answer('plugin:notification|get_active', () => [...active.keys()].map((id) => ({ id })))
		.answer('plugin:notification|remove_active', (a: any) => {
			for (const n of a.notifications) active.delete(n.id);
			return null;
		})
		.answer('plugin:notification|notify', (a: any) => (active.set(a.options.id, a.options.title), null));
	return { bridge, active };
}

function setup(granted = true) {
	const { toaster, shown } = fakeToaster();
	const navigate = vi.fn();
	const openMoreDetails = vi.fn();
	const { bridge, active } = fakePlugin(granted);
	const log = vi.fn();
	const notify = new Notify({
		toast: new ToastService({ toaster, navigate, openMoreDetails }),
		os: new DesktopNotificationService(bridge),
		log
	});
	return { notify, shown, bridge, active, navigate, openMoreDetails, log };
}

describe('hashNanoidToNumber', () => {
	it.each([
		['', 0],
		['a', 97],
		['hello', 99162322],
		// overflows 32 bits and wraps negative before the absolute value
		['V1StGXR8_Z5jdHi6B-myT', Math.abs(hashJava('V1StGXR8_Z5jdHi6B-myT'))],
		['é😀', Math.abs(hashJava('é😀'))]
	])('%j → %d', (id, expected) => {
		expect(hashNanoidToNumber(id)).toBe(expected);
		expect(Number.isInteger(hashNanoidToNumber(id))).toBe(true);
	});

	function hashJava(s: string) {
		// reference with BigInt arithmetic, wrapped to signed 32 bits at every step
		let h = 0n;
		for (const c of Array.from({ length: s.length }, (_, i) => s.charCodeAt(i)))
			h = BigInt.asIntN(32, h * 31n + BigInt(c));
		return Number(h);
	}
});

describe('notify', () => {
	it('a second notification with the same id replaces the first, in the window and in the system', async () => {
		const { notify, shown, active } = setup();
		await notify.success({ id: 'same-id', title: 'One', description: '' });
		await notify.error({ id: 'same-id', title: 'Two', description: '' });
		expect(shown.map((s) => s.options.id)).toEqual(['same-id', 'same-id']);
		expect([...active.entries()]).toEqual([[hashNanoidToNumber('same-id'), 'Two']]);
	});

	it('the permission is asked once while it holds, and the active list only for an id already sent', async () => {
		const { notify, bridge, log } = setup();
		await notify.success({ id: 'a', title: 'One', description: '' });
		await notify.success({ id: 'b', title: 'Two', description: '' });
		await notify.success({ id: 'a', title: 'Three', description: '' });
		const asked = () => bridge.calls.map((c) => c.command.replace('plugin:notification|', ''));
		expect(asked()).toEqual(['is_permission_granted', 'notify', 'notify', 'get_active', 'remove_active', 'notify']);

		// A failed send may mean the grant is gone: the next one asks again.
		bridge.fail('plugin:notification|notify', 'daemon gone');
		await notify.info({ id: 'c', title: 'Four', description: '' });
		bridge.answer('plugin:notification|notify', null);
		bridge.calls.splice(0);
		await notify.info({ id: 'd', title: 'Five', description: '' });
		expect(asked()).toEqual(['is_permission_granted', 'notify']);
		expect(log).toHaveBeenCalledTimes(1);
	});

	it('loading is never sent to the system; what replaces it is', async () => {
		const { notify, bridge } = setup();
		const id = await notify.loading({ title: 'Working', description: '' });
		expect(bridge.callsOf('plugin:notification|notify')).toHaveLength(0);
		await notify.success({ id, title: 'Done', description: '' });
		const sent = bridge.callsOf('plugin:notification|notify');
		expect(sent).toHaveLength(1);
		expect((sent[0].args as any).options).toMatchObject({
			id: hashNanoidToNumber(id),
			title: 'Done',
			autoCancel: true
		});
	});

	it('payloads without ids never replace one another', async () => {
		const { notify, active, shown } = setup();
		await notify.info({ title: 'A', description: '' });
		await notify.info({ title: 'B', description: '' });
		expect(active.size).toBe(2);
		expect(shown[0].options.id).not.toBe(shown[1].options.id);
		expect(shown[0].options.id).toMatch(/^[A-Za-z0-9_-]{21}$/);
	});

	it('a refused permission or a failing plugin never fails notify', async () => {
		const denied = setup(false);
		await expect(denied.notify.warning({ title: 'W', description: '' })).resolves.toMatch(/.{21}/);
		expect(denied.bridge.callsOf('plugin:notification|notify')).toHaveLength(0);

		const broken = setup();
		broken.bridge.fail('plugin:notification|notify', 'daemon gone');
		broken.bridge.fail('plugin:notification|get_active', 'no list');
		await broken.notify.error({ id: 'x', title: 'E', description: '' });
		expect(broken.shown).toHaveLength(1);
		expect(broken.log).toHaveBeenCalledWith(
			'[Notify] OS notification error:',
			expect.objectContaining({ name: 'SendFailed', message: 'Failed to send notification: daemon gone' })
		);
	});

	it('shows a CorvaneError as it is, with a More details button', async () => {
		const { notify, shown, openMoreDetails } = setup();
		const error = CorvaneError({ title: 'Failed', serviceError: { message: 'disk full' } });
		await notify.error(error);
		expect(shown[0]).toMatchObject({ variant: 'error', title: 'Failed' });
		expect(shown[0].options.description).toBe('disk full');
		shown[0].options.action.onClick();
		expect(openMoreDetails).toHaveBeenCalledWith({ message: 'disk full' });
	});
});

describe('toast durations', () => {
	const link = { type: 'link', label: 'Go', href: '/' } as const;
	it.each([
		[{ variant: 'success' }, 3000],
		[{ variant: 'success', action: link }, 4000],
		[{ variant: 'info', action: link }, 4000],
		[{ variant: 'error' }, 5000],
		[{ variant: 'warning', action: link }, 5000],
		[{ variant: 'loading' }, 5000],
		[{ variant: 'info', persist: true }, Infinity]
	] as const)('%j → %d ms', (payload, ms) => {
		expect(toastDuration({ title: '', description: '', ...payload })).toBe(ms);
	});
});
