/*
 * Maps each sample format to a string literal, so the returned view stays valid for the whole run
 * and needs no copy.
 */
#include "platform/audio/sample_format.h"

namespace platform::audio {

std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::I8:
      return "i8";
    case SampleFormat::I16:
      return "i16";
    case SampleFormat::I32:
      return "i32";
    case SampleFormat::I64:
      return "i64";
    case SampleFormat::U8:
      return "u8";
    case SampleFormat::U16:
      return "u16";
    case SampleFormat::U32:
      return "u32";
    case SampleFormat::U64:
      return "u64";
    case SampleFormat::F32:
      return "f32";
    case SampleFormat::F64:
      return "f64";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer; without a
  // default case the compiler can warn about a format left out above.
  return "unknown";
}

}  // namespace platform::audio
