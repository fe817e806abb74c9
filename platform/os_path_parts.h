// The folder and the last name of a path, as the save roads split them: a
// name without a slash lies in ".", one right under the root in "/".
#pragma once

#include <string>

inline std::string OsFolderOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

inline std::string OsNameOf(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
