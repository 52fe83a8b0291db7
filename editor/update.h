// The update feature: the check at start-up, the full-screen update window,
// and the download that hands over to Updater.
//
// Public operations:
//   writeDownloadData(data, size, count, file)  libcurl's write callback into an open FILE*
//   downloadFile(address, path, readBack)        fetch an address into a file; its bytes when readBack
//   readVersionText(text)                        whether a version file's text offers another build
//   checkForUpdates()                            start-up: ask the update service (blocks)
//   drawUpdateWindow()                           one frame of the update window
//   openDownloadPage()                           the download page in the browser
//   downloadAndInstallUpdate()                   worker body: download, check, start Updater
//   showUpdateInstallingNotice()                 the "Update installing..." notice box
//   endAfterUpdateHandOver()                     main thread, after the hand-over: device idle, exit code
//
// Every transfer verifies the server against "./ca-bundle.crt" and gives up
// on a server that does not connect or stops sending (see update.cpp).
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

// Build settings, given to the program at start-up: the update service's
// folder (ending in "/") and the page for downloading a release by hand.
extern std::string updateServiceAddress;
extern std::string downloadPageAddress;

constexpr int engineBuildNumber = 19;

extern bool changelogLoaded;
extern std::atomic<bool> updateDownloadRunning;
// Set by the download worker once Updater runs: the main thread then draws no
// further frame and ends the program.
extern std::atomic<bool> updateHandedOver;

// The exact type libcurl calls its write callback through; `file` is a FILE*.
size_t writeDownloadData(char* data, size_t itemSize, size_t itemCount, void* file);
std::string downloadFile(const std::string& address, const std::string& path, bool readBack);
// Writes the check's console line; a text that does not begin with a number
// (or begins with 0) is a failed check.
bool readVersionText(const std::string& text);
bool checkForUpdates();
void drawUpdateWindow();
void openDownloadPage();
void downloadAndInstallUpdate();
void showUpdateInstallingNotice();
int endAfterUpdateHandOver();
