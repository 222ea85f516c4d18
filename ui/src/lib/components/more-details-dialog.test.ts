import { describe, expect, it } from 'vitest';
import { formatDetails } from './more-details-dialog.svelte';

describe('more details dialog', () => {
	it('the More details dialog shows text, messages and indented JSON', () => {
		expect(formatDetails('raw')).toBe('raw');
		expect(formatDetails(new Error('msg'))).toBe('msg');
		expect(formatDetails({ a: 1 })).toBe('{\n  "a": 1\n}');
	});
});
