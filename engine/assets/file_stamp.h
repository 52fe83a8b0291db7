// What a file looks like on disk, to tell whether it changed since it was
// last read: its size and its last write time.
//
// Public operations:
//   FileStamp        size and write time; `known` is false when the file could not be looked at
//   fileStamp(path)  the stamp of a file now
#pragma once

#include <cstdint>
#include <string>

struct FileStamp {
    bool known = false;
    uintmax_t size = 0;
    int64_t writeTime = 0;  // in the file system clock's own ticks

    // Two stamps of a file are equal only when both could be taken.
    bool operator==(const FileStamp& other) const {
        return known && other.known && size == other.size && writeTime == other.writeTime;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

FileStamp fileStamp(const std::string& path);
