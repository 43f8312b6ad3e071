// Files and directories: the listing the file chooser shows, the current directory, and the
// few file operations the configuration utility needs.
#pragma once
#include <string>
#include <vector>

namespace platform {

struct DirectoryEntry {
    std::string name;  // as the file system spells it
    bool directory = false;
};

// The entries of a directory ("." and ".." included when the system lists them). False, with
// an empty list, when it cannot be read.
bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries);
// Changes the process's current directory; false when that fails.
bool ChangeDirectory(const std::string& path);
std::string CurrentDirectory();
// The name made absolute against the current directory (unchanged when it already is).
std::string AbsolutePath(const std::string& name);
bool IsRegularFile(const std::string& path);
// Deletes a file; false when it does not exist or cannot be removed.
bool RemoveFile(const std::string& path);
// The name in the directory that equals name without regard to case: name itself when it
// exists as spelt, else the first entry that matches, else name unchanged.
std::string FindNameIgnoringCase(const std::string& directory, const std::string& name);

}  // namespace platform
