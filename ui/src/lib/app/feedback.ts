import { sideWork } from '$lib/bridge/side-work';
import { defineMutation } from '$lib/query/define';
import { createLogEvent, type AnalyticsEvent } from '$lib/services/analytics/analytics-service';
import type { SoundEvent } from '$lib/services/sound/sound-service';
import { services } from './services';
import { settings } from './settings';

const logEvent = createLogEvent({
	enabled: () => settings.get('analytics.enabled'),
	service: services.analytics,
	log: (message, error) => console.warn(message, error)
});

export const analytics = {
	logEvent: defineMutation({
		mutationKey: ['analytics', 'logEvent'],
		// Nothing waits for an event to be sent: it goes out after a dictation's urgent calls.
		resultMutationFn: (event: AnalyticsEvent) => sideWork.run(() => logEvent(event))
	})
};

export const sound = {
	playSoundIfEnabled: defineMutation({
		mutationKey: ['sound', 'playSoundIfEnabled'],
		resultMutationFn: (event: SoundEvent) => services.sound.playSoundIfEnabled(event)
	})
};
