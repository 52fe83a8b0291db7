#include "editor/update.h"

#include "editor/editor_state.h"
#include "editor/release_archive.h"
#include "engine/engine_context.h"
#include "engine/render/gpu_resources.h"
#include "platform/platform.h"

#include <curl/curl.h>
#include <imgui.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

std::string updateServiceAddress;
std::string downloadPageAddress;
bool changelogLoaded = false;
std::atomic<bool> updateDownloadRunning{false};
std::atomic<bool> updateHandedOver{false};

namespace {

// The certificate authorities that transfers trust, and nothing else.
const char* const caBundleFile = "./ca-bundle.crt";
const char* const scratchFile = "tempdownload.download";
const char* const archiveFile = "temp/tempEngineDownload.zip";
const char* const engineFile = "KorvaEngine";
// The install script puts this back when the release cannot be installed.
const char* const previousEngineFile = "temp/KorvaEngine.previous";
const char* const tempFilesError =
    "Looks like we couldn't read/access temp download files (These files are used to download engine "
    "configs etc. from the server to check if KorvaEngine is up-to-date!)";

// A dead network or a server that accepts and then stays silent or trickles
// must not hold start-up (or the change log's frame) for long, so the version
// check and the change log get connectTimeoutSeconds for the connection, TLS
// included, and fileTimeoutSeconds for the whole transfer. The archive is
// large and fetched on a worker, so it has no such bound; instead a transfer
// that falls below archiveFloorBytesPerSecond for archiveFloorSeconds is
// given up, which no stalled or trickling server can stay above.
constexpr long connectTimeoutSeconds = 10;
constexpr long fileTimeoutSeconds = connectTimeoutSeconds + 5;
constexpr long archiveFloorBytesPerSecond = 4096;
constexpr long archiveFloorSeconds = 20;

enum class Bound { WholeTransfer, FloorRate };

struct Transfer {
    CURLcode result = CURLE_FAILED_INIT;
    long httpStatus = 0;
};

// Fetches `address` into the file at `path`, verifying the server against
// the run folder's certificate authorities. Redirects are not followed and an
// HTTP error status does not fail the transfer: its body is written like any
// other, and the caller decides from the returned status.
Transfer fetchToFile(const std::string& address, const std::string& path, Bound bound)
{
    Transfer transfer;
    CURL* curl = curl_easy_init();
    if (curl == nullptr) return transfer;

    // Only a regular file: opened for writing, a FIFO waits for a reader, and
    // this runs at start-up.
    platform::FileProblem problem;
    const int fd = platform::openRegularFile(path, problem, O_WRONLY | O_CREAT | O_TRUNC);
    FILE* file = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (file == nullptr) {
        if (fd >= 0) ::close(fd);
        curl_easy_cleanup(curl);
        throw std::runtime_error(tempFilesError);
    }
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    // The certificate authorities reach the TLS library as bytes read from a
    // regular file, since its own open of a FIFO would wait forever. Anything
    // but a regular file counts as a bundle that holds none, which fails the
    // transfer as a missing bundle does; a missing or unreadable one is left
    // for the library to report.
    std::string authorities;
    if (platform::readRegularFile(caBundleFile, authorities, problem) ||
        problem.kind == platform::FileProblem::notRegular) {
        curl_blob blob{authorities.data(), authorities.size(), CURL_BLOB_COPY};
        curl_easy_setopt(curl, CURLOPT_CAINFO_BLOB, &blob);
    } else {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caBundleFile);
    }
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeDownloadData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, file);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeoutSeconds);
    if (bound == Bound::WholeTransfer) {
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, fileTimeoutSeconds);
    } else {
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, archiveFloorBytesPerSecond);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, archiveFloorSeconds);
    }
    // Timeouts through signals would reach whichever thread they like; the
    // archive is fetched on a worker.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);

    transfer.result = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &transfer.httpStatus);
    curl_easy_cleanup(curl);
    if (std::fclose(file) != 0) throw std::runtime_error(tempFilesError);
    return transfer;
}

// The build number at the start of the text, read as the standard
// text-to-integer conversion reads it: 0 when it does not begin with one.
int leadingNumber(const std::string& text)
{
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

void downloadReleaseArchive()
{
    std::filesystem::remove_all("temp");
    std::filesystem::create_directory("temp");

    std::cout << "downloading... " << std::flush;
    Transfer transfer = fetchToFile(updateServiceAddress + "Game%20Engine.zip", archiveFile, Bound::FloorRate);
    std::cout << "done" << std::endl;

    if (transfer.result != CURLE_OK)
        throw std::runtime_error(std::string("couldn't download the update: ") +
                                 curl_easy_strerror(transfer.result));
    if (transfer.httpStatus != 200)
        throw std::runtime_error("couldn't download the update: the server answered with HTTP status " +
                                 std::to_string(transfer.httpStatus));
    checkReleaseArchive(archiveFile);
}

// Updater deletes the engine before the install script runs: a second name
// for the running engine inside "temp" is the way back from a failed
// install. Made here too, so that a failure shows while the user can retry.
void keepPreviousEngine()
{
    std::string why;
    if (!platform::keepSecondName(engineFile, previousEngineFile, why))
        throw std::runtime_error("couldn't keep the running KorvaEngine for a failed install: " + why);
}

}  // namespace

size_t writeDownloadData(char* data, size_t itemSize, size_t itemCount, void* file)
{
    return std::fwrite(data, itemSize, itemCount, static_cast<FILE*>(file));
}

std::string downloadFile(const std::string& address, const std::string& path, bool readBack)
{
    fetchToFile(address, path, Bound::WholeTransfer);
    if (!readBack) return std::string();
    std::vector<char> bytes = readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

bool readVersionText(const std::string& text)
{
    int latest = leadingNumber(text);
    if (latest == 0) {
        std::cout << "failed to check for updates! Network Error? Maybe github is down?" << std::endl;
        return false;
    }
    std::cout << "got latest version from server: " << latest << std::endl;
    // An older build on the server is offered too: it is what the service
    // hands out now.
    return latest != engineBuildNumber;
}

bool checkForUpdates()
{
    std::string text;
    try {
        text = downloadFile(updateServiceAddress + "KorvaVersion.txt", scratchFile, true);
    } catch (const std::runtime_error& error) {
        std::cout << "There was an error while checking for updates: " << error.what() << std::endl;
        return false;
    }
    return readVersionText(text);
}

void drawUpdateWindow()
{
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoCollapse;
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("Looks like there's a new update uWu!!", nullptr, flags);
    // Every text wraps at the window's right edge, which is the screen's:
    // some lines are wider than a 1280-pixel screen, and so may the change log be.
    ImGui::PushTextWrapPos(0.0f);

    ImGui::TextUnformatted("Looks like there's a new KorvaEngine update... This update brings CRUCIAL "
                           "features/bug fixes to KorvaEngine... full changelog below...");
    ImGui::NewLine();
    ImGui::PushStyleColor(ImGuiCol_Text, errorColor);
    ImGui::TextUnformatted("IMPORTANT: If for some reason this updator does not successfully install the "
                           "latest KorvaEngine version please resort to the following:");
    ImGui::PopStyleColor();
    ImGui::Bullet();
    ImGui::TextUnformatted("Place the engine root directory into a folder that does not require admin/root... "
                           "This might be happening because KorvaEngine doesn't have these priviledges :(");
    ImGui::Bullet();
    ImGui::TextUnformatted("Download the latest version from ");
    ImGui::SameLine();
    if (ImGui::Button("HERE")) openDownloadPage();
    ImGui::SameLine();
    ImGui::TextUnformatted("and move the Projects/ folder from the old engine root folder to the new engine "
                           "root folder...");
    ImGui::NewLine();

    ImVec4 buttonColour = ImGui::GetStyle().Colors[ImGuiCol_Button];
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.3f, 0.5f, 0.3f, buttonColour.w));
    if (updateDownloadRunning) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.3f, 1.0f, 0.3f, 1.0f));
        ImGui::TextUnformatted("We're working on it...");
        ImGui::PopStyleColor();
        ImGui::TextUnformatted("Worried about corruption? Your projects will not be converted until the new "
                               "version is downloaded!");
    } else if (ImGui::Button("UPDATE AND TRANSFER PROJECTS")) {
        updateDownloadRunning = true;
        updateThread = std::thread(downloadAndInstallUpdate);
        updateThread.detach();
    }
    ImGui::PopStyleColor();

    ImGui::NewLine();
    ImGui::NewLine();
    ImGui::TextUnformatted("___________________________________");
    ImGui::TextUnformatted("Here's the full changelog:");

    if (!changelogLoaded) {
        // Fetched here, on the main thread, once per run. A change log that
        // cannot be stored is tried again next frame; the window is still
        // finished, so the user-interface frame stays whole.
        try {
            changelogText = downloadFile(updateServiceAddress + "latestchangelog.txt", scratchFile, true);
            changelogLoaded = true;
        } catch (const std::runtime_error&) {
        }
    }
    // Text from the network: shown as it is, never read as a format.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(0.8f, 1.0f, 0.8f, 1.0f));
    ImGui::TextUnformatted(changelogText.data(), changelogText.data() + changelogText.size());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::End();
}

void openDownloadPage()
{
    platform::runCommandDetached({"xdg-open", downloadPageAddress}, false);
}

void downloadAndInstallUpdate()
{
    try {
        downloadReleaseArchive();
        keepPreviousEngine();
        std::cout << "starting project install..." << std::endl;
        // Updater waits for this process to end before it touches anything.
        if (!platform::startProgram({"./Updater"}))
            throw std::runtime_error("couldn't start ./Updater");
        showUpdateInstallingNotice();
        updateHandedOver = true;
    } catch (const std::runtime_error& error) {
        // File-system errors are runtime errors too.
        std::cout << error.what() << std::flush;
        updateDownloadRunning = false;
    }
}

void showUpdateInstallingNotice()
{
    // The box runs on a detached thread of its own; nothing waits for it.
    platform::showNotice("Update installing...",
                         "The KorvaEngine update was downloaded is installing... you can close this window...");
}

int endAfterUpdateHandOver()
{
    // The main thread has drawn its last frame; the renderer itself is
    // released by the context's end-of-process shutdown.
    vkDeviceWaitIdle(engineContext.renderer.getLogicalDevice());
    return 0;
}
