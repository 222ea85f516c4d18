#pragma once
#include <cstdint>
#include <string_view>

namespace sonorel {

// Which Moonshine model family a directory holds. 0-6 are the tiny family, 7-8 the base family.
enum class MoonshineVariant : std::uint8_t {
    Tiny = 0,
    TinyAr = 1,
    TinyZh = 2,
    TinyJa = 3,
    TinyKo = 4,
    TinyUk = 5,
    TinyVi = 6,
    Base = 7,
    BaseEs = 8,
};

// The variant's name as written in logs ("Tiny", "TinyAr", ..., "BaseEs").
constexpr std::string_view moonshine_variant_name(MoonshineVariant variant) {
    switch (variant) {
        case MoonshineVariant::Tiny: return "Tiny";
        case MoonshineVariant::TinyAr: return "TinyAr";
        case MoonshineVariant::TinyZh: return "TinyZh";
        case MoonshineVariant::TinyJa: return "TinyJa";
        case MoonshineVariant::TinyKo: return "TinyKo";
        case MoonshineVariant::TinyUk: return "TinyUk";
        case MoonshineVariant::TinyVi: return "TinyVi";
        case MoonshineVariant::Base: return "Base";
        case MoonshineVariant::BaseEs: return "BaseEs";
    }
    return "Unknown";
}

constexpr bool is_base_family(MoonshineVariant variant) {
    return variant == MoonshineVariant::Base || variant == MoonshineVariant::BaseEs;
}

}  // namespace sonorel
