#pragma once
// The mark a take in progress leaves beside its session file: ".<id>.take" in the output folder,
// there from the session's set-up until the take is stopped, cancelled or its session closed. A
// mark that outlives its process names a take that was cut short (a crash, a kill, a power loss),
// whose file no part of the program knows about; `recover_interrupted_takes` finds them.
//
// The name starts with a dot so that nothing that looks files up by "<id>." (the audio store, the
// deletion of a recording's files) ever takes it for the recording's audio.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace voxquill_lib::recorder {

class TakeMarker {
 public:
  static std::filesystem::path path_for(const std::filesystem::path& folder, std::string_view recording_id);
  // The recording id a mark's file name stands for, or nothing for any other name.
  static std::optional<std::string> id_of(std::string_view file_name);

  TakeMarker() = default;
  TakeMarker(const TakeMarker&) = delete;
  TakeMarker& operator=(const TakeMarker&) = delete;
  // A process that ends with its take open keeps the mark: the take was cut short all the same.
  ~TakeMarker() = default;

  // Marks the take of a new session (a failure is logged: the take goes on without its mark).
  void open(const std::filesystem::path& folder, const std::string& recording_id);
  // Removes the mark of the open take, if there is one.
  void close();
  // The id of the take marked by this process, whose file is still being written.
  const std::optional<std::string>& open_id() const { return id_; }

 private:
  std::optional<std::filesystem::path> path_;
  std::optional<std::string> id_;
};

}  // namespace voxquill_lib::recorder
