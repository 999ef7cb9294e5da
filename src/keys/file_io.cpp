#include "keys/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace qd {

namespace {

std::string Reason(int err) { return std::strerror(err); }

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string& data, std::string& error,
                   std::size_t maxBytes) {
    data.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "Не удалось открыть файл \"" + path + "\": " + Reason(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = "Не удалось прочитать файл \"" + path + "\": " + Reason(EISDIR);
        return false;
    }
    if (st.st_size > 0 && static_cast<std::size_t>(st.st_size) <= maxBytes)
        data.reserve(static_cast<std::size_t>(st.st_size));
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            data.clear();
            error = "Не удалось прочитать файл \"" + path + "\": " + Reason(err);
            return false;
        }
        if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            data.clear();
            error = "Файл \"" + path + "\" слишком большой для списка ключей (больше " +
                    std::to_string(maxBytes >> 20) + " МБ)";
            return false;
        }
        data.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WriteFileAtomic(const std::string& path, const std::string& data, std::string& error) {
    auto fail = [&](const std::string& tmp, int err) {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        error = "Не удалось записать файл \"" + path + "\": " + Reason(err);
        return false;
    };
    struct stat target {};
    const bool exists = ::stat(path.c_str(), &target) == 0;
    if (exists && S_ISDIR(target.st_mode)) return fail({}, EISDIR);

    const std::string folder = FolderOf(path);
    std::string tmpl = path + ".tmpXXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return fail({}, errno);
    const std::string tmp(name.data());

    // The new file keeps the old one's permissions; a new file gets the usual ones.
    const mode_t mode = exists ? (target.st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(tmp, err);
    }
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return fail(tmp, err);
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(tmp, err);
    }
    if (::close(fd) != 0) return fail(tmp, errno);
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(tmp, errno);

    // Make the rename itself durable; a failure here no longer endangers the data.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace qd
