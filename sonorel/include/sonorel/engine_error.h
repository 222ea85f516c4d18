#pragma once
// EngineError: one boxed error value for every engine operation.
//
//   sonorel::EngineResult<sonorel::Transcript> r = engine.transcribe_samples(std::move(samples), {});
//   if (!r) log->error("{}", r.error().display());
//   if (auto* p = r.error().as<ParakeetError>()) { ... }   // the concrete kind, when a caller needs it
//
// Copies share the same immutable kind.
#include <concepts>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "sonorel/error_kind.h"

namespace sonorel {

// A kind that is nothing but its text (e.g. "Model not loaded. Call load_model() first.").
class MessageError final : public ErrorKind {
public:
    explicit MessageError(std::string text) : text_(std::move(text)) {}
    std::string display() const override { return text_; }

private:
    std::string text_;
};

class EngineError {
public:
    template <std::derived_from<ErrorKind> Kind>
    explicit EngineError(Kind kind) : kind_(std::make_shared<const Kind>(std::move(kind))) {}

    static EngineError message(std::string text) { return EngineError(MessageError(std::move(text))); }

    std::string display() const { return kind_->display(); }
    std::optional<std::string> source() const { return kind_->source(); }

    // The concrete kind, or null when the error is of another kind.
    template <std::derived_from<ErrorKind> Kind>
    const Kind* as() const {
        return dynamic_cast<const Kind*>(kind_.get());
    }

private:
    std::shared_ptr<const ErrorKind> kind_;
};

template <typename T>
using EngineResult = std::expected<T, EngineError>;

}  // namespace sonorel
