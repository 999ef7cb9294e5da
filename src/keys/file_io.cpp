#include "keys/file_io.h"

#include <sys/stat.h>

namespace qd {

bool ReadWholeFile(const std::string& path, std::string& data, std::string& error, std::size_t maxBytes) {
    // A key list is a file on disk: a device such as /dev/zero would only be
    // refused after the whole limit was read into memory.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        data.clear();
        error = "Не удалось прочитать файл \"";
        error += path;
        error += "\": это не обычный файл";
        return false;
    }
    return ReadFileLimited(path, maxBytes, data, error);
}

}  // namespace qd
