// Files replaced whole: the new text is written beside the target, flushed to the disk and
// renamed over it, so that a reader, a crash or a kill sees the old file or the new one, never
// a part of either.
#pragma once
#include <string>

namespace platform {

// True when path can be replaced later: it is absent or a regular file, and a file can be
// created in its directory. Otherwise false with the reason.
bool CheckReplaceable(const std::string& path, std::string* why);

// Writes text to path + ".tmp", flushes it to the disk and renames it over path. On failure
// the old file stays as it was, no temporary file is left, and why holds the reason.
bool ReplaceFile(const std::string& path, const std::string& text, std::string* why);

}  // namespace platform
