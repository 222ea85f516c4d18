#pragma once

namespace sonorel {

struct ParakeetLoadParams {
    bool quantized = false;  // prefer the 8-bit quantized model files when they exist
};

}  // namespace sonorel
