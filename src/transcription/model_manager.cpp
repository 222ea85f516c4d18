/*
 * Defines the manager's constructor and destructor where the engine headers are included, as
 * model_manager.h itself only forward-declares the engine classes.
 */
#include "transcription/model_manager.h"

#include "sonorel/moonshine.h"
#include "sonorel/parakeet.h"
#include "sonorel/whisper.h"

namespace voxquill_lib::transcription {

ModelManager::ModelManager() = default;
ModelManager::~ModelManager() = default;

}  // namespace voxquill_lib::transcription
