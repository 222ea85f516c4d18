#include "transcription/model_manager.h"

#include "sonorel/engines/whisper/whisper_engine.h"
#include "sonorel/moonshine_engine.h"
#include "sonorel/parakeet_engine.h"

namespace voxquill_lib::transcription {

ModelManager::ModelManager() = default;
ModelManager::~ModelManager() = default;

}  // namespace voxquill_lib::transcription
