#pragma once
// One loaded speech engine of any of the three kinds, held by value.
#include <cstddef>
#include <variant>

namespace voxquill_lib::transcription {

enum class EngineKind : std::size_t { Whisper = 0, Parakeet = 1, Moonshine = 2 };

// Engines names the three concrete engine types (Whisper, Parakeet, Moonshine); the product uses
// sonorel's, the tests fakes with the same operations.
template <class Engines>
class BasicLoadedEngine {
 public:
  using Whisper = typename Engines::Whisper;
  using Parakeet = typename Engines::Parakeet;
  using Moonshine = typename Engines::Moonshine;

  template <class E>
  explicit BasicLoadedEngine(E engine) : engine_(std::in_place_type<E>, std::move(engine)) {}

  EngineKind kind() const { return static_cast<EngineKind>(engine_.index()); }

  // The engine when it is of type E, else null.
  template <class E>
  E* get() {
    return std::get_if<E>(&engine_);
  }

  void unload() {
    std::visit([](auto& engine) { engine.unload_model(); }, engine_);
  }

 private:
  std::variant<Whisper, Parakeet, Moonshine> engine_;
};

}  // namespace voxquill_lib::transcription
