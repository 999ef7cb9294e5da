// Whole-file reads with a size limit and atomic whole-file writes: the one
// place where the program, the command-line tool and the cores read and
// write their own files. Plain C++ and POSIX, no Qt.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qd {

// Reads the whole file into `data`, refusing anything over `maxBytes` (a
// symlink to /dev/zero is refused once the limit is passed, it never fills
// memory). Folders, FIFOs and sockets are refused. On failure returns false,
// leaves `data` empty and puts a message that names the file and the reason
// into `error`.
bool ReadFileLimited(const std::string& path, std::size_t maxBytes, std::string& data, std::string& error);

// Writes `bytes` so that the target is either the old file or the complete
// new one, never half of it: a temporary file in the target's folder is
// written, flushed to disk and renamed over the target.
//  - A target that is a symlink is written through: the file it points to
//    gets the new content and the link stays a link.
//  - A new file gets the permissions a program's new file normally has
//    (0666 less the umask); an existing one keeps its permissions.
//  - A target that is read-only, not a regular file, or in a read-only
//    folder is refused.
// On failure the temporary file is removed, the target stays as it was and
// `error` names the file and the reason.
bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string& error);

}  // namespace qd
