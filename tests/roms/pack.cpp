// Packs an assembled stand-in program (linked at FF0000) into a data folder:
// a 131,072-byte "iplrom.dat" with the program at offset 0x10000 and its first 8 bytes
// (reset SSP and PC) also at offset 0, and a zero-filled 786,432-byte "cgrom.dat".
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: standin-rom-pack PROGRAM.bin OUTDIR\n");
        return 2;
    }
    std::FILE *in = std::fopen(argv[1], "rb");
    if (!in) {
        std::fprintf(stderr, "standin-rom-pack: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> program(0x10001);
    size_t n = std::fread(program.data(), 1, program.size(), in);
    std::fclose(in);
    if (n > 0x10000 || n < 8) {
        std::fprintf(stderr, "standin-rom-pack: %s must hold 8 to 65,536 bytes\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> ipl(131072, 0xFF);
    for (size_t i = 0; i < n; ++i)
        ipl[0x10000 + i] = program[i];
    for (size_t i = 0; i < 8; ++i)
        ipl[i] = program[i];
    std::vector<unsigned char> cg(786432, 0);
    const std::string dir = argv[2];
    for (auto [name, data] : {std::pair{"/iplrom.dat", &ipl}, std::pair{"/cgrom.dat", &cg}}) {
        std::FILE *out = std::fopen((dir + name).c_str(), "wb");
        if (!out || std::fwrite(data->data(), 1, data->size(), out) != data->size() || std::fclose(out) != 0) {
            std::fprintf(stderr, "standin-rom-pack: cannot write %s%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}
