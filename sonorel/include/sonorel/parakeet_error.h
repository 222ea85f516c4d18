#pragma once
// ParakeetError: the failures of the Parakeet engine. The first three kinds wrap an inner error
// (shown as source(), not in the display text); the others carry the name they are about.
#include <optional>
#include <string>

#include "sonorel/error_kind.h"

namespace sonorel::engines::parakeet {

enum class ParakeetErrorKind {
    Ort,             // "ORT error"
    Io,              // "I/O error"
    Shape,           // "Tensor shape error"
    InputNotFound,   // "Model input not found: {name}"
    OutputNotFound,  // "Model output not found: {name}"
    TensorShape,     // "Failed to get tensor shape for input: {name}"
};

class ParakeetError final : public ErrorKind {
public:
    static ParakeetError ort(std::string inner) { return {ParakeetErrorKind::Ort, std::move(inner)}; }
    static ParakeetError io(std::string inner) { return {ParakeetErrorKind::Io, std::move(inner)}; }
    static ParakeetError shape(std::string inner) { return {ParakeetErrorKind::Shape, std::move(inner)}; }
    static ParakeetError input_not_found(std::string name) { return {ParakeetErrorKind::InputNotFound, std::move(name)}; }
    static ParakeetError output_not_found(std::string name) {
        return {ParakeetErrorKind::OutputNotFound, std::move(name)};
    }
    static ParakeetError tensor_shape(std::string name) { return {ParakeetErrorKind::TensorShape, std::move(name)}; }

    ParakeetErrorKind kind() const { return kind_; }
    // The inner error's text (Ort, Io, Shape) or the input/output name (the others).
    const std::string& detail() const { return detail_; }

    std::string display() const override;
    std::optional<std::string> source() const override;

private:
    ParakeetError(ParakeetErrorKind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}

    ParakeetErrorKind kind_;
    std::string detail_;
};

}  // namespace sonorel::engines::parakeet
