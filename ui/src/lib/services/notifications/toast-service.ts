import { nanoid } from 'nanoid';
import type { NotificationAction } from '$lib/result/corvane-error';
import type { VariantPayload } from './types';

/** The part of the toast library the service uses (svelte-sonner's `toast` fits it). */
export interface Toaster {
	success(title: string, options: ToastOptions): string | number;
	error(title: string, options: ToastOptions): string | number;
	warning(title: string, options: ToastOptions): string | number;
	info(title: string, options: ToastOptions): string | number;
	loading(title: string, options: ToastOptions): string | number;
	dismiss(id?: string | number): unknown;
}

export type ToastOptions = {
	id: string;
	description: string;
	duration: number;
	descriptionClass: string;
	action?: { label: string; onClick: (event: MouseEvent) => void };
};

export type ToastServiceDeps = {
	toaster: Toaster;
	navigate: (href: string) => void;
	openMoreDetails: (error: unknown) => void;
};

export function toastDuration(payload: VariantPayload): number {
	if (payload.persist) return Number.POSITIVE_INFINITY;
	if (payload.variant === 'loading' || payload.variant === 'error' || payload.variant === 'warning') return 5000;
	return payload.action ? 4000 : 3000;
}

function toastAction(action: NotificationAction | undefined, deps: ToastServiceDeps) {
	if (!action) return undefined;
	switch (action.type) {
		case 'link':
			return { label: action.label, onClick: () => deps.navigate(action.href) };
		case 'button':
			return { label: action.label, onClick: () => void action.onClick() };
		case 'more-details':
			return { label: 'More details', onClick: () => deps.openMoreDetails(action.error) };
	}
}

export class ToastService {
	readonly #deps: ToastServiceDeps;

	constructor(deps: ToastServiceDeps) {
		this.#deps = deps;
	}

	show(payload: VariantPayload): string {
		const id = payload.id ?? nanoid();
		this.#deps.toaster[payload.variant](payload.title, {
			id,
			description: payload.description,
			duration: toastDuration(payload),
			descriptionClass: 'vq-clamp-6',
			action: toastAction(payload.action, this.#deps)
		});
		return id;
	}

	dismiss(id: string): void {
		this.#deps.toaster.dismiss(id);
	}
}
