/*
 * Checks a downloaded ZIP file by opening it with minizip and walking its entries in order. Each
 * entry's name is fetched and refused when it is empty, holds a NUL, is absolute, has a drive
 * prefix or has a ".." component. The entry is then read to its end so that minizip reports any
 * CRC mismatch when it is closed. The first fault throws std::runtime_error, and the archive
 * handle is closed on both the normal and the throwing path.
 */
#include "editor/release_archive.h"

#include <unzip.h>

#include <stdexcept>
#include <vector>

namespace {

// Windows-made archives may use either separator.
bool unsafeEntryName(const std::string& name)
{
    if (name.empty() || name.find('\0') != std::string::npos) return true;
    if (name[0] == '/' || name[0] == '\\') return true;
    // Any name whose second character is a colon is refused, such as "C:x" or "a:b".
    if (name.size() >= 2 && name[1] == ':') return true;
    size_t start = 0;
    // The bound includes name.size() so that the last component is tested too: for "a/..", the
    // second pass has start 2 and end 4 and matches, while a trailing separator only adds an empty
    // component.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        // Only a whole component equal to ".." matches, so names such as "..a" or "a.." pass.
        if (name.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

std::string currentEntryName(unzFile zip)
{
    unz_file_info64 info;
    // This first call passes no buffer and only learns size_filename.
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        throw std::runtime_error("the downloaded update's file list is damaged");
    // One byte more than the name, for the terminator minizip adds.
    std::vector<char> name(info.size_filename + 1, '\0');
    if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) != UNZ_OK)
        throw std::runtime_error("the downloaded update's file list is damaged");
    // The length comes from size_filename, so an embedded NUL stays in the string for
    // unsafeEntryName to refuse.
    return std::string(name.data(), info.size_filename);
}

// Reads the current entry to its end, which is when minizip compares the CRC.
void checkCurrentEntry(unzFile zip, const std::string& name)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK)
        throw std::runtime_error("the downloaded update's entry \"" + name + "\" cannot be read");
    std::vector<char> buffer(64 * 1024);
    int got;
    while ((got = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    }
    int closed = unzCloseCurrentFile(zip);
    if (got < 0)
        throw std::runtime_error("the downloaded update's entry \"" + name + "\" cannot be read");
    if (closed == UNZ_CRCERROR)
        throw std::runtime_error("the downloaded update's entry \"" + name + "\" fails its CRC check");
    if (closed != UNZ_OK)
        throw std::runtime_error("the downloaded update's entry \"" + name + "\" cannot be read");
}

}  // namespace

void checkReleaseArchive(const std::string& path)
{
    unzFile zip = unzOpen64(path.c_str());
    if (zip == nullptr) throw std::runtime_error("the downloaded update is not a ZIP archive");
    try {
        int step = unzGoToFirstFile(zip);
        while (step == UNZ_OK) {
            std::string name = currentEntryName(zip);
            if (unsafeEntryName(name))
                throw std::runtime_error("the downloaded update holds an unsafe file name: \"" + name + "\"");
            checkCurrentEntry(zip, name);
            step = unzGoToNextFile(zip);
        }
        // Any code other than end-of-list means the walk stopped early.
        if (step != UNZ_END_OF_LIST_OF_FILE)
            throw std::runtime_error("the downloaded update's file list is damaged");
    } catch (...) {
        // Closing here and then rethrowing keeps the original message for the caller.
        unzClose(zip);
        throw;
    }
    unzClose(zip);
}
