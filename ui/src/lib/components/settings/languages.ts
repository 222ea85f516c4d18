/** The output languages a transcription can be asked for, "auto" first. */
export const LANGUAGES: { value: string; label: string }[] = (
	'auto Auto|af Afrikaans|ar Arabic|hy Armenian|az Azerbaijani|be Belarusian|bs Bosnian|bg Bulgarian|ca Catalan|zh Chinese|' +
	'hr Croatian|cs Czech|da Danish|nl Dutch|en English|et Estonian|fi Finnish|fr French|gl Galician|de German|el Greek|' +
	'he Hebrew|hi Hindi|hu Hungarian|is Icelandic|id Indonesian|it Italian|ja Japanese|kn Kannada|kk Kazakh|ko Korean|' +
	'lv Latvian|lt Lithuanian|mk Macedonian|ms Malay|mr Marathi|mi Maori|ne Nepali|no Norwegian|fa Persian|pl Polish|' +
	'pt Portuguese|ro Romanian|ru Russian|sr Serbian|sk Slovak|sl Slovenian|es Spanish|sw Swahili|sv Swedish|tl Tagalog|' +
	'ta Tamil|th Thai|tr Turkish|uk Ukrainian|ur Urdu|vi Vietnamese|cy Welsh'
)
	.split('|')
	.map((pair) => {
		const [value, label] = pair.split(' ');
		return { value, label };
	});
