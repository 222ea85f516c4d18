#pragma once
#include "sonorel/timestamp_level.h"

namespace sonorel {

// The member initialiser is the default that applies when no record is given.
struct ParakeetTranscribeParams {
    TimestampLevel timestamp_level = TimestampLevel::Token;
};

}  // namespace sonorel
