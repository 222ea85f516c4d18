export const optionalLanguage = (language: string) => (language && language !== 'auto' ? language : undefined);
export const optionalTemperature = (temperature: string) =>
	temperature.trim() === '' ? undefined : Number(temperature);
