#include "platform/directory.h"

#include <filesystem>
#include <system_error>

#include "platform/text_compare.h"

namespace platform {

namespace fs = std::filesystem;

bool ListDirectory(const std::string& path, std::vector<DirectoryEntry>* entries) {
    entries->clear();
    std::error_code ec;
    fs::directory_iterator it(path.empty() ? fs::path(".") : fs::path(path), ec);
    if (ec) return false;
    // The iterator skips "." and ".."; the parent is offered as a way up unless this is the root.
    const fs::path absolute = fs::absolute(path.empty() ? fs::path(".") : fs::path(path), ec);
    if (!ec && absolute.has_relative_path()) entries->push_back({"..", true});
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code typeError;
        const bool dir = it->is_directory(typeError);
        entries->push_back({it->path().filename().string(), dir && !typeError});
    }
    return true;
}

bool ChangeDirectory(const std::string& path) {
    std::error_code ec;
    fs::current_path(path, ec);
    return !ec;
}

std::string CurrentDirectory() {
    std::error_code ec;
    fs::path p = fs::current_path(ec);
    return ec ? std::string() : p.string();
}

std::string AbsolutePath(const std::string& name) {
    std::error_code ec;
    fs::path p = fs::absolute(name, ec);
    return ec ? name : p.string();
}

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool RemoveFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return false;
    return fs::remove(path, ec) && !ec;
}

std::string FindNameIgnoringCase(const std::string& directory, const std::string& name) {
    const fs::path dir = directory.empty() ? fs::path(".") : fs::path(directory);
    // The listing decides, not an open: a file system that ignores case would report any
    // spelling as existing, and the entry's own spelling would be lost.
    std::error_code ec;
    std::string match;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string candidate = it->path().filename().string();
        if (candidate == name) return name;
        if (match.empty() && EqualIgnoringCase(candidate, name)) match = candidate;
    }
    return match.empty() ? name : match;
}

}  // namespace platform
