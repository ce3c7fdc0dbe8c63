// The system's side of the device cache: where the list lives and how it is
// put in place. device_cache_posix.cpp and device_cache_windows.cpp each
// give it.
#pragma once

#include <filesystem>
#include <string>

namespace oxlo::cli::cache {

// Replaces `file` with `text`, written aside under a fresh name in the same
// folder and renamed, so a completion never reads half a list. The folder is
// made when missing and used only when it is the user's own. Every error is
// ignored.
void ReplaceList(const std::filesystem::path& file, const std::string& text);

// A name no other process can guess ahead, for the list while it is written.
std::string TemporaryName();

}  // namespace oxlo::cli::cache
