#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace sonorel::engines::whisper {

// Walks a whisper.cpp model file the way its loader will, without allocating anything the file
// itself does not justify. whisper.cpp trusts every length field: a damaged file can make it
// allocate gigabytes, spin for minutes, or load an empty model that throws an uncatchable
// exception at the next transcription. Only files that pass go to whisper.cpp.
// The error is a human-readable reason for the log.
std::expected<void, std::string> check_whisper_model_file(const std::filesystem::path& path);

}  // namespace sonorel::engines::whisper
