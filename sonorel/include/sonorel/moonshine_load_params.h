/*
 * Tells a Moonshine load which variant to assume; `{}` selects Tiny.
 */
#pragma once
#include "sonorel/moonshine_variant.h"

namespace sonorel {

struct MoonshineLoadParams {
    MoonshineVariant variant = MoonshineVariant::Tiny;
};

}  // namespace sonorel
