#pragma once
// The sonorel speech-engine library: every engine, the types they share and the log callback.
#include "sonorel/log.h"
#include "sonorel/moonshine.h"
#include "sonorel/parakeet.h"
#include "sonorel/transcription_engine.h"
#include "sonorel/whisper.h"
