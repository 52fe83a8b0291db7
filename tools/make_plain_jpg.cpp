// Writes the default texture as an ordinary JPEG, so the program's first start
// converts it in place into a raw texture file.
#include <stb_image_write.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_plain_jpg OUTPUT.jpg\n");
        return 2;
    }
    const int size = 64;
    // A light neutral grey: untextured models read as plain surfaces.
    std::vector<unsigned char> pixels(size * size * 3, 200);
    if (!stbi_write_jpg(argv[1], size, size, 3, pixels.data(), 95)) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
