import { Err, Ok, type Result } from '$lib/result/result';
import { recorderError, type RecorderError } from './recorder-errors';
import type { Device, DeviceOutcome, SendStatus } from './types';

/**
 * The microphone rule of the native and ffmpeg clients: the selected device when it is listed,
 * else the first listed one, reporting why.
 */
export function chooseDevice(
	devices: Device[],
	selectedDeviceId: string | null,
	sendStatus: SendStatus
): Result<DeviceOutcome, RecorderError> {
	const selected = selectedDeviceId || null;
	if (devices.length === 0) {
		return recorderError.noDevice(
			selected
				? "We couldn't find the selected microphone. Make sure it's connected and try again!"
				: "We couldn't find any microphones. Make sure they're connected and try again!"
		) as Err<RecorderError>;
	}
	if (selected && devices.some((d) => d.id === selected)) return Ok({ outcome: 'success', deviceId: selected });
	if (selected) {
		sendStatus({
			title: '⚠️ Finding a New Microphone',
			description: "That microphone isn't available. Let's try finding another one..."
		});
		return Ok({ outcome: 'fallback', reason: 'preferred-device-unavailable', deviceId: devices[0].id });
	}
	sendStatus({
		title: '🔍 No Device Selected',
		description: "No worries! We'll find the best microphone for you automatically..."
	});
	return Ok({ outcome: 'fallback', reason: 'no-device-selected', deviceId: devices[0].id });
}
