// The fake native bridge of the Chromium tier (tests/e2e/ui-browser*.mjs): the same FakeBridge
// the unit tests use, scripted with the plugins those pages call. ui-browser.sh bundles this file
// into one classic script that runs in every page before the interface loads.
import { FakeBridge } from './fake-bridge';

// The credential store lives in the tab's session storage, so it outlasts a reload as a keyring would.
const secret = (key: string) => `fake.keyring.${key}`;

const bridge = new FakeBridge()
	.answer('plugin:secrets|get', (a) => sessionStorage.getItem(secret(a.key)))
	.answer('plugin:secrets|set', (a) => (sessionStorage.setItem(secret(a.key), a.value), null))
	.answer('plugin:secrets|delete', (a) => (sessionStorage.removeItem(secret(a.key)), null))
	.answer('plugin:notification|is_permission_granted', () => true)
	.answer('plugin:notification|get_active', () => [])
	.answer('plugin:notification|notify', () => null)
	.answer('plugin:os|platform', () => 'linux')
	.answer('plugin:updater|check', () => null)
	.answer('plugin:macos-permissions|check_accessibility_permission', () => true)
	.answer('plugin:macos-permissions|check_microphone_permission', () => true)
	.answer('initialize_fn_key_listener', () => true)
	// FFmpeg is "installed" unless a test removes it through local storage.
	.answer('execute_command', () =>
		localStorage.getItem('fake.ffmpeg') === 'missing'
			? { code: 127, signal: null, stdout: '', stderr: 'ffmpeg: not found' }
			: { code: 0, signal: null, stdout: 'ffmpeg version 5', stderr: '' }
	)
	.answer('plugin:path|resolve_directory', () => '/home/fake/.local/share/com.voxquill.app')
	.answer('plugin:autostart|is_enabled', () => false)
	.answer('plugin:dialog|open', () => '/home/fake/Chosen Recordings')
	.answer('enumerate_recording_devices', () => ['Fake Microphone'])
	// The browser's clipboard stands in for the system's, so the suites read what was copied there.
	.answer('plugin:clipboard-manager|write_text', async (a) => (await navigator.clipboard.writeText(a.text), null));

const page = window as unknown as { __VOXQUILL_FAKE_BRIDGE__: FakeBridge; __fakeCalls: string[] };
page.__VOXQUILL_FAKE_BRIDGE__ = bridge;
// The suites ask which commands were called, by name.
Object.defineProperty(page, '__fakeCalls', { get: () => bridge.calls.map((c) => c.command) });
