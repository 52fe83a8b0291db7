/*
 * Reads a file's size and last write time without throwing; if either read fails, the stamp stays
 * unknown and so equals no other stamp.
 */
#include "engine/assets/file_stamp.h"

#include <filesystem>
#include <system_error>

FileStamp fileStamp(const std::string& path) {
    namespace fs = std::filesystem;
    FileStamp stamp;
    std::error_code error;
    const uintmax_t size = fs::file_size(path, error);
    if (error) return stamp;
    const fs::file_time_type written = fs::last_write_time(path, error);
    if (error) return stamp;
    stamp.known = true;
    stamp.size = size;
    // Raw file-clock ticks, meaningful only when compared with other stamps.
    stamp.writeTime = static_cast<int64_t>(written.time_since_epoch().count());
    return stamp;
}
