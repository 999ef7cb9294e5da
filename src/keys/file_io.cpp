#include "keys/file_io.h"

namespace qd {

bool ReadWholeFile(const std::string& path, std::string& data, std::string& error, std::size_t maxBytes) {
    return ReadFileLimited(path, maxBytes, data, error);
}

}  // namespace qd
