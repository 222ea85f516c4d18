import { Err, Ok, type Result } from '$lib/result/result';
import { deviceStreamError, type DeviceStreamError } from './recorder-errors';
import type { Device, DeviceOutcome, SendStatus } from './types';

/** Every stream the web view opens asks for one channel at 16 kHz; the browser may offer more. */
const RECOMMENDED: MediaTrackConstraints = { channelCount: { ideal: 1 }, sampleRate: { ideal: 16000 } };

export type MediaDevicesLike = Pick<MediaDevices, 'getUserMedia' | 'enumerateDevices'>;

export function releaseStream(stream: MediaStream): void {
	for (const track of stream.getTracks()) track.stop();
}

/**
 * The microphone functions of the web view, over its media devices. `systemDefault` names the
 * system's default microphone as the sound server describes it (null where it cannot say): the web
 * view's own choice, when no device is named, is its first listed one, which need not be it.
 */
export function createMediaStreams(
	media: () => MediaDevicesLike = () => navigator.mediaDevices,
	systemDefault: () => Promise<string | null> = async () => null
) {
	const enumerate = async (): Promise<Result<Device[], DeviceStreamError>> => {
		try {
			// Device labels stay empty until the page holds a stream.
			const stream = await media().getUserMedia({ audio: RECOMMENDED });
			try {
				const all = await media().enumerateDevices();
				return Ok(all.filter((d) => d.kind === 'audioinput').map((d) => ({ id: d.deviceId, label: d.label })));
			} finally {
				releaseStream(stream);
			}
		} catch (cause) {
			return deviceStreamError.permissionDenied(cause) as Err<DeviceStreamError>;
		}
	};

	const streamForDevice = async (deviceId: string): Promise<Result<MediaStream, DeviceStreamError>> => {
		try {
			return Ok(await media().getUserMedia({ audio: { ...RECOMMENDED, deviceId: { exact: deviceId } } }));
		} catch (cause) {
			return deviceStreamError.deviceConnectionFailed(deviceId, cause) as Err<DeviceStreamError>;
		}
	};

	/** The system's default microphone, among the web view's, by its name. */
	const systemDefaultDevice = async (): Promise<string | null> => {
		const name = await systemDefault().catch(() => null);
		if (!name) return null;
		const devices = await enumerate();
		return devices.error === null ? (devices.data.find((d) => d.label === name)?.id ?? null) : null;
	};

	/** The default microphone's stream and id, or null when it cannot be opened or does not say which it is. */
	const openDefault = async (): Promise<{ stream: MediaStream; deviceId: string } | null> => {
		const named = await systemDefaultDevice();
		if (named) {
			const opened = await streamForDevice(named);
			if (opened.error === null) return { stream: opened.data, deviceId: named };
		}
		let stream: MediaStream;
		try {
			stream = await media().getUserMedia({ audio: RECOMMENDED });
		} catch {
			return null;
		}
		const deviceId = stream.getAudioTracks?.()[0]?.getSettings?.().deviceId;
		if (deviceId) return { stream, deviceId };
		releaseStream(stream);
		return null;
	};

	const getRecordingStream = async (
		selectedDeviceId: string | null,
		sendStatus: SendStatus
	): Promise<Result<{ stream: MediaStream; deviceOutcome: DeviceOutcome }, DeviceStreamError>> => {
		const selected = selectedDeviceId || null;
		if (!selected) {
			sendStatus({
				title: '🔍 No Device Selected',
				description: "No worries! We'll find the best microphone for you automatically..."
			});
		} else {
			sendStatus({
				title: '🎯 Connecting Device',
				description: 'Almost there! Just need your permission to use the microphone...'
			});
			const opened = await streamForDevice(selected);
			if (opened.error === null)
				return Ok({ stream: opened.data, deviceOutcome: { outcome: 'success', deviceId: selected } });
			sendStatus({
				title: '⚠️ Finding a New Microphone',
				description: "That microphone isn't working. Let's try finding another one..."
			});
		}
		if (!selected) {
			// The system's default microphone, as the web view opens it when no device is named; the
			// enumeration's order need not start with it.
			const fallback = await openDefault();
			if (fallback)
				return Ok({
					stream: fallback.stream,
					deviceOutcome: { outcome: 'fallback', reason: 'no-device-selected', deviceId: fallback.deviceId }
				});
		}
		const devices = await enumerate();
		if (devices.error === null) {
			for (const device of devices.data) {
				const opened = await streamForDevice(device.id);
				if (opened.error !== null) continue;
				return Ok({
					stream: opened.data,
					deviceOutcome: {
						outcome: 'fallback',
						reason: selected ? 'preferred-device-unavailable' : 'no-device-selected',
						deviceId: device.id
					}
				});
			}
		}
		return (
			selected ? deviceStreamError.preferredDeviceUnavailable() : deviceStreamError.noDevicesFound()
		) as Err<DeviceStreamError>;
	};

	return { enumerate, streamForDevice, getRecordingStream };
}

export type MediaStreams = ReturnType<typeof createMediaStreams>;
