#pragma once

namespace sonorel {

struct WhisperLoadParams {
    bool use_gpu = false;  // let whisper.cpp use its GPU back end
};

}  // namespace sonorel
