// Feeds arbitrary bytes to the raw texture reader. Every input must either be
// refused with a runtime error or give exactly width x height x 4 pixels;
// anything else (a crash, another exception, a sanitizer report) is a bug.
#include "engine/assets/texture_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RawTextureInfo info;
    try {
        const std::vector<unsigned char> pixels =
            decodeRawTexture(reinterpret_cast<const char*>(data), size, TextureLimits{}, info);
        if (info.width == 0 || info.height == 0 || pixels.size() != uint64_t(info.width) * info.height * 4 ||
            pixels.size() != info.bufferSize)
            std::abort();
    } catch (const std::runtime_error&) {
        // Refused: the outcome for almost every input.
    }
    return 0;
}
