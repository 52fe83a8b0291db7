/*
 * Tests checkReleaseArchive against ZIP files written with minizip. Each case writes one file in a
 * temporary folder, and checkMessage turns the check's runtime_error into its text. That text is
 * compared with the expected message, which is empty for a pass. Broken files come from
 * truncating, replacing or altering the bytes of a good archive, and unsafe names come from
 * writing entries under those names.
 */
#include "editor/release_archive.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::TempFolder;

using Entries = std::vector<std::pair<std::string, std::string>>;

// Entries are stored uncompressed, so a test can find and change their bytes.
void writeZip(const std::string& path, const Entries& entries)
{
    // APPEND_STATUS_CREATE makes a new archive. The gtest ASSERT macros return from this void
    // function on failure, so no later call runs on a null handle.
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, body] : entries) {
        zip_fileinfo info{};
        // Method 0 with level Z_NO_COMPRESSION stores each body byte for byte, which lets the CRC
        // case find its text in the file.
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0,
                                        Z_NO_COMPRESSION, 0),
                  ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zip, body.data(), static_cast<unsigned>(body.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZip(zip), ZIP_OK);
    }
    ASSERT_EQ(zipClose(zip, nullptr), ZIP_OK);
}

// One directory entry with an empty body and two files under it; this archive must pass.
const Entries goodEntries = {
    {"release/", ""},
    {"release/readme.txt", "KorvaEngine 20, the release notes.\n"},
    {"release/internal_update.sh", "#!/bin/sh\n"},
};

// The message of the check's error, or "" when the archive passes.
std::string checkMessage(const std::string& path)
{
    try {
        // Only std::runtime_error is turned into text. Any other exception leaves this function
        // and fails the test.
        checkReleaseArchive(path);
        return "";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

TEST(ReleaseArchive, OnlyASoundArchivePasses)
{
    struct Case {
        const char* label;
        std::function<void(const std::string& path)> make;
        std::string message;  // "" = passes
    };
    const Case cases[] = {
        {"good", [](const std::string& p) { writeZip(p, goodEntries); }, ""},
        {"truncated",
         [](const std::string& p) {
             writeZip(p, goodEntries);
             // Keeping half the bytes drops the end of the archive, which is where a ZIP keeps its
             // central directory.
             std::string bytes = testsupport::readFile(p);
             testsupport::writeFile(p, bytes.substr(0, bytes.size() / 2));
         },
         "the downloaded update is not a ZIP archive"},
        {"not a ZIP", [](const std::string& p) { testsupport::writeFile(p, "<html>404: Not Found</html>"); },
         "the downloaded update is not a ZIP archive"},
        {"empty file", [](const std::string& p) { testsupport::writeFile(p, ""); },
         "the downloaded update is not a ZIP archive"},
        {"bad CRC",
         [](const std::string& p) {
             writeZip(p, goodEntries);
             std::string bytes = testsupport::readFile(p);
             size_t at = bytes.find("release notes");
             ASSERT_NE(at, std::string::npos);
             // One stored byte of the readme changes from 'r' to 'R'. The archive's structure
             // stays intact, and only the entry's CRC no longer matches.
             bytes[at] = 'R';
             testsupport::writeFile(p, bytes);
         },
         "the downloaded update's entry \"release/readme.txt\" fails its CRC check"},
        {"climbs out", [](const std::string& p) { writeZip(p, {{"release/../../KorvaEngine", "x"}}); },
         "the downloaded update holds an unsafe file name: \"release/../../KorvaEngine\""},
        {"climbs out with backslashes", [](const std::string& p) { writeZip(p, {{"..\\evil", "x"}}); },
         "the downloaded update holds an unsafe file name: \"..\\evil\""},
        {"absolute", [](const std::string& p) { writeZip(p, {{"/etc/cron.d/korva", "x"}}); },
         "the downloaded update holds an unsafe file name: \"/etc/cron.d/korva\""},
        {"drive letter", [](const std::string& p) { writeZip(p, {{"C:/korva", "x"}}); },
         "the downloaded update holds an unsafe file name: \"C:/korva\""},
        // Dots inside a name are no way out.
        {"dots in a name", [](const std::string& p) { writeZip(p, {{"notes..txt", "x"}, {"..a/b", "y"}}); },
         ""},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder.file(std::string(c.label) + ".zip");
        c.make(path);
        EXPECT_EQ(checkMessage(path), c.message) << c.label;
    }
    // A file that does not exist gets the same message as a file that is not a ZIP.
    EXPECT_EQ(checkMessage(folder.file("missing.zip")), "the downloaded update is not a ZIP archive");
}

}  // namespace
