// SPDX-License-Identifier: GPL-3.0-or-later
#include "record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace recording {

namespace {
std::string Reason(int error) {
    return std::error_code(error, std::generic_category()).message();
}
}  // namespace

OpenedFile OpenRecordFile(const std::string& path, bool overwrite) {
    OpenedFile result;
    if (path.empty()) {
        result.error = "no file name given";
        return result;
    }
    struct stat st {};
    const bool present = ::stat(path.c_str(), &st) == 0;
    if (present && S_ISDIR(st.st_mode)) {
        result.error = "it is a folder";
        return result;
    }
    // FIFOs, terminals and /dev/null are written to, not replaced; only a regular file that is
    // already there needs --overwrite.
    const bool regular = !present || S_ISREG(st.st_mode);
    if (present && regular && !overwrite) {
        result.error = "it exists (--overwrite replaces it)";
        result.exists = true;
        return result;
    }
    int flags = O_WRONLY | O_CLOEXEC;
    if (regular)
        flags |= O_CREAT | (overwrite ? O_TRUNC : O_EXCL);
    else
        flags |= O_NONBLOCK;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) {
            result.error = "it exists (--overwrite replaces it)";
            result.exists = true;
        } else if (error == ENXIO) {
            result.error = "no program reads this FIFO";
        } else {
            result.error = Reason(error);
        }
        return result;
    }
    result.fd = fd;
    return result;
}

}  // namespace recording
