/*
 * Checks the wording of whisper errors and how an engine-neutral error wraps one. The first test
 * maps return codes to optional errors; the others build errors directly and read them back
 * through their accessors. Texts are compared whole, so a change of a single character fails.
 */
#include <gtest/gtest.h>

#include "engines/whisper/whisper_return_codes.h"
#include "sonorel/transcription_engine.h"
#include "sonorel/whisper.h"

namespace sw = sonorel::engines::whisper;

TEST(WhisperError, ReturnCodeMapping) {
  struct Case {
    int code;
    const char* text;
  };
  // Among these codes only -1, 7 and 8 have a text of their own. The rest, even the neighbours -2
  // and 6, fall back to the generic text, which ends with the code itself.
  const Case cases[] = {
      {-1, "Failed to calculate the spectrogram for some reason."},
      {7, "Failed to run the encoder."},
      {8, "Failed to run the decoder."},
      {-2, "Generic whisper error. Varies depending on the function. Error code: -2"},
      {-3, "Generic whisper error. Varies depending on the function. Error code: -3"},
      {-6, "Generic whisper error. Varies depending on the function. Error code: -6"},
      {-7, "Generic whisper error. Varies depending on the function. Error code: -7"},
      {-8, "Generic whisper error. Varies depending on the function. Error code: -8"},
      {-9, "Generic whisper error. Varies depending on the function. Error code: -9"},
      {1, "Generic whisper error. Varies depending on the function. Error code: 1"},
      {6, "Generic whisper error. Varies depending on the function. Error code: 6"},
  };
  // Zero means success and must give an empty optional, not an error object.
  EXPECT_FALSE(sw::error_for_full_return_code(0).has_value());
  for (const auto& c : cases) {
    auto e = sw::error_for_full_return_code(c.code);
    // Stops the test here, because the next line dereferences the optional.
    ASSERT_TRUE(e.has_value()) << c.code;
    EXPECT_EQ(e->display(), c.text) << c.code;
  }
}

TEST(WhisperError, TextsCarryTheirNumbers) {
  EXPECT_EQ(sonorel::WhisperError::null_byte(5).display(),
            "A null byte was detected in a user-provided string. Index: 5");
  EXPECT_EQ(sonorel::WhisperError::invalid_utf8(3, 1).display(),
            "Invalid UTF-8 detected in a string from Whisper. Index: 3, Length: 1.");
  // Without a length the text ends after the index instead of showing a placeholder.
  EXPECT_EQ(sonorel::WhisperError::invalid_utf8(7, std::nullopt).display(),
            "Invalid UTF-8 detected in a string from Whisper. Index: 7.");
}

TEST(EngineError, BoxesAKindAndKeepsItReachable) {
  sonorel::EngineError boxed(sonorel::WhisperError(sonorel::WhisperErrorCode::InitError));
  // The checks below run on the copy, so copying must keep the concrete kind and its code, not
  // just the text.
  sonorel::EngineError copy = boxed;
  EXPECT_EQ(copy.display(), "Failed to create a new whisper context.");
  ASSERT_NE(copy.as<sonorel::WhisperError>(), nullptr);
  EXPECT_EQ(copy.as<sonorel::WhisperError>()->code(), sonorel::WhisperErrorCode::InitError);
  // Asking for a kind other than the boxed one gives a null pointer.
  EXPECT_EQ(copy.as<sonorel::MessageError>(), nullptr);
  EXPECT_FALSE(copy.source().has_value());
  EXPECT_EQ(sonorel::EngineError::message("Model not loaded").display(), "Model not loaded");
}
