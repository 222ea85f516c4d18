/*
 * Checks that the model file checker accepts both fixture models and refuses damaged copies with a
 * reason that names the damage. The damaged files all start from the bytes of one good model, and
 * each case is written to disk and checked through its path. The patch offsets hold only for the
 * fixtures' layout.
 */
#include "engines/whisper/whisper_model_file_check.h"

#include <gtest/gtest.h>

#include "whisper_test_support.h"

using sonorel::engines::whisper::check_whisper_model_file;
using namespace whisper_test;

TEST(WhisperModelFileCheck, AcceptsTheGeneratedModels) {
  for (const auto& p : {random_model(), phrase_model()}) {
    auto ok = check_whisper_model_file(p);
    EXPECT_TRUE(ok) << p << ": " << (ok ? "" : ok.error());
  }
}

TEST(WhisperModelFileCheck, NamesWhatIsWrong) {
  TempDir dir;
  const std::string good = read_all(random_model());
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  // Works on a fresh copy of the good bytes, so damage from one case never leaks into the next.
  auto patched = [&](std::size_t offset, std::uint32_t v) {
    std::string b = good;
    put_u32(b, offset, v);
    return b;
  };
  cases.push_back({"cut before tensors", good.substr(0, good.find("encoder.positional_embedding") - 12),
                   "file holds 0 of the model's"});
  // The same bits are read in two ways: as the signed vocabulary count 0xFFFFFFF0 is -16, while as
  // the length of the first token, four bytes further on, it is 4294967280.
  cases.push_back({"vocabulary count", patched(kVocabOffset, 0xFFFFFFF0u), "vocabulary length -16 out of range"});
  cases.push_back({"token length", patched(kVocabOffset + 4, 0xFFFFFFF0u), "is 4294967280 bytes long"});
  cases.push_back({"f32 weights", patched(kFtypeOffset, 0), "all-f32 models are not supported"});
  // Hyper-parameters are 4 bytes each, so index 6 lies 24 bytes in. Only this width becomes 128;
  // the other stays 64, and the reason shows both.
  cases.push_back({"width mismatch", patched(kHparamOffset + 6 * 4, 128), "model width 64/128"});
  cases.push_back({"heads", patched(kHparamOffset + 3 * 4, 3), "head counts"});
  cases.push_back({"audio context", patched(kHparamOffset + 4, 1501), "audio context 1501"});
  cases.push_back({"layers", patched(kHparamOffset + 4 * 4, 0), "layer counts 0/1"});
  cases.push_back({"trailing tensor",
                   good + std::string("\x01\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00\x00"
                                      "\x01\x00\x00\x00xyz\x00\x00\x00\x00",
                                      24),
                   "unknown tensor 'xyz'"});
  {
    // The first tensor record's type field set to a value ggml does not know.
    std::string b = good;
    // Three 4-byte fields and two 4-byte dimensions precede the name, so the record starts 20
    // bytes before it. The type is the third field, hence the offset of 8 below.
    const auto first = good.find("encoder.positional_embedding") - 12 - 8;
    put_u32(b, first + 8, 99);
    cases.push_back({"tensor type", b, "unknown type 99"});
  }
  for (const auto& c : cases) {
    // The path is reused by every case; write_all truncates, so no bytes of a longer earlier case
    // remain.
    const auto path = dir.path() / "m.bin";
    write_all(path, c.bytes);
    auto r = check_whisper_model_file(path);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find(c.reason), std::string::npos) << c.name << ": " << r.error();
  }
}
