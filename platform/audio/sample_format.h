#pragma once
// Sample formats an input device may offer. The recorder captures I16, U16 and F32; the others
// exist because devices report them and the recorder must be able to skip them.
#include <string_view>

namespace platform::audio {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// Short lower-case name ("i16", "f32"), as the format's display text.
std::string_view sample_format_name(SampleFormat format);

}  // namespace platform::audio
