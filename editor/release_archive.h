// The check a downloaded release archive must pass before Updater may use it.
//
// Public operations:
//   checkReleaseArchive(path)   returns when the file is a sound ZIP archive;
//                               raises std::runtime_error naming the fault
//
// Sound means: it opens as a ZIP archive, every entry reads back whole and
// matches its CRC, and no entry name is absolute or climbs out of the folder
// it is unpacked into (a ".." component, "/" or "\" first, a drive letter).
#pragma once

#include <string>

void checkReleaseArchive(const std::string& path);
