#pragma once
// The common interface behind every engine error. Each engine defines its own kinds (one class per
// kind family, e.g. the whisper.cpp wrapper errors, ParakeetError, MoonshineError) and returns them
// boxed in an EngineError, so callers handle every engine's failures the same way: by display text.
#include <optional>
#include <string>

namespace sonorel {

class ErrorKind {
public:
    virtual ~ErrorKind() = default;

    // The message a caller shows or logs.
    virtual std::string display() const = 0;

    // The inner error's text for kinds that wrap another error (ONNX Runtime, I/O, shapes);
    // absent for kinds that carry only their own message.
    virtual std::optional<std::string> source() const { return std::nullopt; }
};

}  // namespace sonorel
