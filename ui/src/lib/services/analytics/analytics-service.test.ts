import { describe, expect, it, vi } from 'vitest';
import { FakeBridge } from '$test/fake-bridge';
import { BrowserAnalyticsService, DesktopAnalyticsService, createLogEvent } from './analytics-service';

describe('analytics gate', () => {
	it('sends nothing while the setting is off, and the event with its properties once on', async () => {
		const bridge = new FakeBridge().answer('plugin:aptabase|track_event', null);
		let enabled = false;
		const logEvent = createLogEvent({ enabled: () => enabled, service: new DesktopAnalyticsService(bridge) });
		await logEvent({ type: 'app_started' });
		expect(bridge.calls).toHaveLength(0);
		enabled = true;
		await logEvent({ type: 'settings_changed', section: 'analytics' });
		expect(bridge.calls).toEqual([
			{ command: 'plugin:aptabase|track_event', args: { name: 'settings_changed', props: { section: 'analytics' } } }
		]);
	});

	it('a build without the analytics plugin fails quietly and still reports success', async () => {
		const bridge = new FakeBridge(); // no plugin: the command is refused
		const log = vi.fn();
		const logEvent = createLogEvent({ enabled: () => true, service: new DesktopAnalyticsService(bridge), log });
		expect(await logEvent({ type: 'transcription_requested', provider: 'whispercpp' })).toEqual({
			data: undefined,
			error: null
		});
		expect(log).toHaveBeenCalledWith('[Analytics]', expect.stringMatching(/^Failed to log analytics event: /));
	});

	it('the browser form sends nothing without a build key', async () => {
		const fetchImpl = vi.fn(async () => new Response(null, { status: 200 }));
		const keyless = new BrowserAnalyticsService({ endpoint: 'http://127.0.0.1:9/e' }, fetchImpl);
		await keyless.logEvent({ type: 'app_started' });
		expect(fetchImpl).not.toHaveBeenCalled();
		const keyed = new BrowserAnalyticsService({ key: 'A-EU-0123456789', endpoint: 'http://127.0.0.1:9/e' }, fetchImpl);
		await keyed.logEvent({ type: 'file_uploaded', blob_size: 3 });
		expect(fetchImpl).toHaveBeenCalledTimes(1);
		const body = JSON.parse((fetchImpl.mock.calls[0] as any)[1].body);
		expect(body[0]).toMatchObject({ eventName: 'file_uploaded', props: { blob_size: 3 } });
	});
});
