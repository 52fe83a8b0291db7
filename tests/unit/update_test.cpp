#include "editor/update.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace {

using testsupport::TempFolder;
using testsupport::WorkingFolder;

const std::string failedCheck = "failed to check for updates! Network Error? Maybe github is down?\n";

TEST(VersionText, BuildNumberDecidesTheOffer)
{
    struct Case {
        const char* text;
        bool offered;
        std::string printed;
    };
    const Case cases[] = {
        {"19", false, "got latest version from server: 19\n"},
        {"19\n", false, "got latest version from server: 19\n"},
        {"20", true, "got latest version from server: 20\n"},
        // An older build on the server is offered too.
        {"18", true, "got latest version from server: 18\n"},
        {"  21 words after it", true, "got latest version from server: 21\n"},
        // An error page that begins with a number reads as that number.
        {"404: Not Found", true, "got latest version from server: 404\n"},
        {"letters", false, failedCheck},
        {"", false, failedCheck},
        {"0", false, failedCheck},
        // Beyond the integer range: the nearest integer, not a wrapped value.
        {"99999999999999999999", true, "got latest version from server: 2147483647\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        bool offered = readVersionText(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << '"' << c.text << '"';
        EXPECT_EQ(offered, c.offered) << '"' << c.text << '"';
    }
}

TEST(WriteDownloadData, WritesEveryByteAndReportsAShortWrite)
{
    TempFolder folder;
    const std::string path = folder.file("download");
    std::string chunk("bytes\0with a NUL", 16);

    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(writeDownloadData(chunk.data(), 1, chunk.size(), file), chunk.size());
    EXPECT_EQ(writeDownloadData(chunk.data(), 1, chunk.size(), file), chunk.size());
    std::fclose(file);
    EXPECT_EQ(testsupport::readFile(path), chunk + chunk);

    // A file that cannot take the bytes gives a short count, which ends the
    // transfer.
    file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(writeDownloadData(chunk.data(), 1, chunk.size(), file), 0u);
    std::fclose(file);
}

// The scratch file cannot be written (a folder or a FIFO, which would wait
// for a reader, stands in its place): the check reports it and offers no
// update, without any transfer.
TEST(CheckForUpdates, UnwritableScratchFileOffersNoUpdate)
{
    TempFolder folder;
    WorkingFolder inside(folder.path());
    testsupport::FailIfStuck guard;
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "folder");
        std::filesystem::remove("tempdownload.download");
        if (fifo)
            ASSERT_EQ(mkfifo("tempdownload.download", 0600), 0);
        else
            std::filesystem::create_directory("tempdownload.download");

        testing::internal::CaptureStdout();
        EXPECT_FALSE(checkForUpdates());
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "There was an error while checking for updates: Looks like we couldn't read/access temp "
                  "download files (These files are used to download engine configs etc. from the server to "
                  "check if KorvaEngine is up-to-date!)\n");
    }
}

}  // namespace
