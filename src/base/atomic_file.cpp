#include "base/atomic_file.h"

#include <atomic>
#include <cstdint>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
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

std::string SizeText(std::size_t bytes) {
    constexpr std::size_t kKiB = 1024, kMiB = kKiB * 1024;
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " МБ";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " КБ";
    return std::to_string(bytes) + " байт";
}

// The file a chain of symlinks ends at; a link to a missing file ends at
// that name (the write creates it). 0 in `err` on success.
std::string FollowLinks(const std::string& path, int& err) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            err = errno == ENOENT ? 0 : errno;
            return current;
        }
        if (!S_ISLNK(st.st_mode)) {
            err = 0;
            return current;
        }
        std::vector<char> buf(4096);
        const ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
            err = n < 0 ? errno : ENAMETOOLONG;
            return current;
        }
        const std::string target(buf.data(), static_cast<std::size_t>(n));
        current = target.front() == '/' ? target : FolderOf(current) + "/" + target;
    }
    err = ELOOP;
    return current;
}

// The temporary files of a target are named "<name>.tmp" and 8 letters or
// digits; a name near the file-name limit is shortened first so that the
// temporary name still fits.
constexpr std::size_t kTempSuffixLength = 4 + 8;  // ".tmp" and the letters

std::string TemporaryBase(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::size_t slash = target.rfind('/');
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    long maxName = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (maxName <= 0) maxName = 255;
    const std::size_t room = static_cast<std::size_t>(maxName) - kTempSuffixLength;
    if (name.size() > room) name.resize(room);
    std::string base = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    base += name;
    base += ".tmp";
    return base;
}

bool IsTempLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Removes what a killed save of the same target left behind. A temporary file
// younger than a minute may belong to a save running right now in another
// instance of the program, and is left alone.
void RemoveLeftovers(const std::string& target) {
    const std::string base = TemporaryBase(target);
    const std::size_t slash = base.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : FolderOf(base);
    const std::string stem = slash == std::string::npos ? base : base.substr(slash + 1);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() != stem.size() + 8 || name.substr(0, stem.size()) != stem) continue;
        bool ours = true;
        for (char c : name.substr(stem.size())) ours = ours && IsTempLetter(c);
        if (!ours) continue;
        std::string path = folder;
        path += '/';
        path += name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (now - st.st_mtime < 60) continue;
        ::unlink(path.c_str());
    }
    ::closedir(dir);
}

// A name for the temporary file that nobody else uses right now.
std::string TemporaryName(const std::string& target, unsigned attempt) {
    static std::atomic<unsigned> counter{0};
    const auto now = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
    unsigned long long mix = now ^ (static_cast<unsigned long long>(::getpid()) << 20) ^
                             (static_cast<unsigned long long>(counter++) << 40) ^ attempt;
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    for (int i = 0; i < 8; ++i) {
        suffix += kDigits[mix % 36];
        mix /= 36;
    }
    return TemporaryBase(target) + suffix;
}

bool WriteAll(int fd, std::string_view bytes, int& err) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool ReadFileLimited(const std::string& path, std::size_t maxBytes, std::string& data, std::string& error) {
    data.clear();
    // Not blocking on open: a FIFO without a writer would wait forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = "Не удалось открыть файл \"" + path + "\": " + Reason(errno);
        return false;
    }
    auto fail = [&](const std::string& message) {
        ::close(fd);
        data.clear();
        error = message;
        return false;
    };
    const std::string cannotRead = "Не удалось прочитать файл \"" + path + "\": ";
    const std::string tooBig = "Файл \"" + path + "\" слишком большой (больше " + SizeText(maxBytes) + ")";
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fail(cannotRead + Reason(errno));
    if (S_ISDIR(st.st_mode)) return fail(cannotRead + Reason(EISDIR));
    if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode) && !S_ISBLK(st.st_mode))
        return fail(cannotRead + "это не обычный файл");
    if (S_ISREG(st.st_mode) && static_cast<std::uintmax_t>(st.st_size) > maxBytes) return fail(tooBig);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));

    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(cannotRead + Reason(errno));
        }
        if (data.size() + static_cast<std::size_t>(n) > maxBytes) return fail(tooBig);
        data.append(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error) {
    const std::string prefix = "Не удалось записать файл \"" + path + "\": ";
    std::string tmp;
    auto fail = [&](const std::string& reason) {
        if (!tmp.empty()) ::unlink(tmp.c_str());
        error = prefix + reason;
        return false;
    };
    if (path.empty()) return fail(Reason(ENOENT));

    int err = 0;
    const std::string target = FollowLinks(path, err);
    if (err != 0) return fail(Reason(err));

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (!exists && errno != ENOENT) return fail(Reason(errno));
    if (exists) {
        if (S_ISDIR(old.st_mode)) return fail(Reason(EISDIR));
        // Renaming over a device or a FIFO would replace it with a plain file.
        if (!S_ISREG(old.st_mode)) return fail("это не обычный файл");
        // Checked on the permission bits as well: a superuser passes access().
        if ((old.st_mode & 0222) == 0) return fail("файл только для чтения");
        if (::access(target.c_str(), W_OK) != 0) return fail(Reason(errno));
    }
    const std::string folder = FolderOf(target);
    struct stat dirStat {};
    if (::stat(folder.c_str(), &dirStat) != 0) return fail(Reason(errno));
    if (!S_ISDIR(dirStat.st_mode)) return fail(Reason(ENOTDIR));
    if ((dirStat.st_mode & 0222) == 0) return fail("папка \"" + folder + "\" только для чтения");

    RemoveLeftovers(target);
    // 0666 lets the umask decide the permissions of a new file, as for any
    // file a program creates.
    int fd = -1;
    for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        const std::string name = TemporaryName(target, attempt);
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) tmp = name;
        else if (errno != EEXIST) return fail(Reason(errno));
    }
    if (fd < 0) return fail(Reason(EEXIST));

    auto failFd = [&](int code) {
        ::close(fd);
        return fail(Reason(code));
    };
    if (exists) {
        // The owner can be kept only by a superuser; anyone else writes the file as their own.
        if (old.st_uid != ::geteuid() || old.st_gid != ::getegid())
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* best effort */ }
        if (::fchmod(fd, old.st_mode & 07777) != 0) return failFd(errno);
    }
    if (!WriteAll(fd, bytes, err)) return failFd(err);
    if (::fsync(fd) != 0) return failFd(errno);
    if (::close(fd) != 0) return fail(Reason(errno));
    if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(Reason(errno));

    // Make the rename itself durable; a failure here no longer endangers the data.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

}  // namespace qd
