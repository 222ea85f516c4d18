#pragma once
// TRY: propagate the error of a std::expected and go on with its value, so that a chain of
// fallible steps reads as straight-line code.
//
//   std::expected<Config, std::string> load(const Path& path) {
//     std::string text = TRY(read_file(path));   // returns read_file's error from load()
//     TRY(check_header(text));                    // works for std::expected<void, E> too
//     return parse(text);
//   }
//
// Give it a call's result: the value is moved out. The error converts to the enclosing
// function's error type. A GNU statement expression (GCC, Clang) lets TRY stand inside an
// expression.
#include <expected>
#include <utility>

#define TRY(...)                                                              \
  __extension__({                                                             \
    auto&& try_result_ = (__VA_ARGS__);                                       \
    if (!try_result_) return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                                           \
  })
