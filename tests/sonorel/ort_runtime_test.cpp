// Our layer over ONNX Runtime: loading the library, sessions and their declarations, and failures
// that must come back as errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ort/ort_runtime.h"
#include "ort/ort_session.h"

namespace {

using namespace sonorel::ort;

// Only the file name varies; the directory under the fixture root is fixed, so these tests use the
// same model set.
std::filesystem::path parakeet_file(const char* name) {
  return std::filesystem::path(VOXQUILL_FIXTURE_ONNX_ROOT) / "parakeet-fixtures" / "parakeet" / name;
}

TEST(OrtRuntime, LoadsTheLibraryOnce) {
  auto first = Runtime::instance();
  // The assertion returns from the test on failure, so the dereference on the next line is reached
  // only with a loaded runtime.
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ((*first)->version(), "1.31.1");
  auto second = Runtime::instance();
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());  // one environment for the whole process
}

TEST(OrtRuntime, OverrideComesFirstAndAMissingLibraryIsAClearError) {
  ::setenv("SONOREL_ONNXRUNTIME_LIB", "/nonexistent/libonnxruntime.so.1", 1);
  auto candidates = Runtime::library_candidates();
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(candidates.front(), "/nonexistent/libonnxruntime.so.1");
  // A fresh process (the death-test child re-runs only this test) has not loaded the library yet.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the threadsafe style the child runs this test from its start, so it sets the variable
  // itself before the block below. It exits with 0 only if loading failed and the message names
  // the override path; a successful load or a different message gives 1.
  EXPECT_EXIT(
      {
        auto rt = Runtime::instance();
        std::exit(!rt && rt.error().message.find("/nonexistent/libonnxruntime.so.1") != std::string::npos ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  ::unsetenv("SONOREL_ONNXRUNTIME_LIB");
}

TEST(OrtSession, ReadsDeclaredInputsAndOutputs) {
  auto session = Session::open(parakeet_file("decoder_joint-model.onnx"));
  ASSERT_TRUE(session) << session.error().message;
  ASSERT_EQ(session->inputs().size(), 5u);
  const auto* states = session->input("input_states_1");
  // The lookup returns a pointer, so it is checked before the fields are read.
  ASSERT_TRUE(states);
  EXPECT_TRUE(states->is_tensor());
  EXPECT_EQ(states->element_type, c::kElementFloat);
  EXPECT_EQ(states->dims, (std::vector<std::int64_t>{2, -1, 3}));  // symbolic axes read as -1
  EXPECT_EQ(session->input("targets")->describe(), "Tensor { ty: Int32, dimensions: [1, 1] }");
  EXPECT_TRUE(session->has_output("output_states_2"));
  EXPECT_FALSE(session->has_output("nothing"));
}

TEST(OrtSession, BadFilesAndRunsAreErrors) {
  auto dir = std::filesystem::path(testing::TempDir()) / "ort_session_test";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "garbage.onnx") << "this is not a model";
  std::ofstream(dir / "empty.onnx");
  // Each stream above is a temporary that closes at the end of its statement, so both files are on
  // disk by now. The last entry is the directory itself.
  for (const auto& path : {dir / "garbage.onnx", dir / "empty.onnx", dir / "missing.onnx", dir}) {
    auto s = Session::open(path);
    ASSERT_FALSE(s) << path;
    EXPECT_FALSE(s.error().message.empty());
  }

  auto session = Session::open(parakeet_file("encoder-model.onnx"));
  ASSERT_TRUE(session);
  auto rt = *Runtime::instance();
  // Twelve floats fill both {1, 3, 4} and {1, 4, 3}, so the byte size fits either shape. Building
  // the wrongly shaped value therefore succeeds, and the refusal has to come from the run.
  std::vector<float> features(4 * 3, 1.0f);
  const std::int64_t wrong_width[] = {1, 3, 4};  // the encoder declares 4 features
  auto value = Value::over(rt, features.data(), features.size() * sizeof(float), wrong_width, c::kElementFloat);
  ASSERT_TRUE(value);
  std::vector<std::int64_t> length{4};
  const std::int64_t length_shape[] = {1};
  auto lv = Value::over(rt, length.data(), sizeof(std::int64_t), length_shape, c::kElementInt64);
  ASSERT_TRUE(lv);
  const std::string outputs[] = {"outputs"};
  const NamedInput wrong_shape[] = {{"audio_signal", &*value}, {"length", &*lv}};
  EXPECT_FALSE(session->run(wrong_shape, outputs));
  const std::int64_t right[] = {1, 4, 3};
  auto ok_value = Value::over(rt, features.data(), features.size() * sizeof(float), right, c::kElementFloat);
  // The first two inputs are valid, which leaves the extra name as the only reason to refuse. Its
  // value is simply borrowed from the length.
  const NamedInput undeclared[] = {{"audio_signal", &*ok_value}, {"length", &*lv}, {"mask", &*lv}};
  auto r = session->run(undeclared, outputs);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("mask"), std::string::npos) << r.error().message;

  // The same session has refused two runs by now and must still complete a correct one.
  const NamedInput good[] = {{"audio_signal", &*ok_value}, {"length", &*lv}};
  auto out = session->run(good, outputs);
  ASSERT_TRUE(out) << out.error().message;
  auto info = out->find("outputs")->info();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->shape, (std::vector<std::int64_t>{1, 4, 3}));
}

}  // namespace
