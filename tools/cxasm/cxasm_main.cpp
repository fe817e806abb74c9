// cxasm: writes a chunk from an assembly source file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "engine/runtime/integer_text.h"
#include "tools/cxasm/asm_text.h"

// Parses the options, reads the whole input, assembles it and writes the chunk. It exits with 2
// for a usage error, 1 when a file cannot be read or written or assembly fails, and 0 on success.
int main(int argc, char **argv) {
    cxasm::ChunkOptions opt;
    const char *in = nullptr;
    const char *out = nullptr;
    // Options may come in any order. The first free argument is the input, and a second free
    // argument clears it so the usage is printed.
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--big-endian")) {
            opt.bigEndian = true;
        } else if (!strcmp(argv[i], "--size-t") && i + 1 < argc) {
            // Anything but 4 or 8 (whatever its digits) gets the usage.
            int32_t size = 0;
            // A failed read leaves sizeT at 0, which the check below turns into the usage.
            opt.sizeT = ReadInt32(argv[++i], 4, 8, &size) ? size : 0;
        } else if (!strcmp(argv[i], "-o") && i + 1 < argc) {
            out = argv[++i];
        } else if (!in) {
            in = argv[i];
        } else {
            in = nullptr;
            break;
        }
    }
    // Both an input and an "-o" output are required. The size must end up 4 or 8.
    if (!in || !out || (opt.sizeT != 4 && opt.sizeT != 8)) {
        fprintf(stderr, "usage: cxasm [--big-endian] [--size-t 4|8] input.cxs -o output.cxc\n");
        return 2;
    }
    std::ifstream f(in, std::ios::binary);
    if (!f) {
        fprintf(stderr, "cxasm: cannot read %s\n", in);
        return 1;
    }
    std::stringstream ss;
    // The whole source is read into memory as one string before assembling.
    ss << f.rdbuf();
    try {
        std::vector<uint8_t> chunk = cxasm::assembleText(ss.str(), opt);
        // The output is opened only after assembly succeeded, so a source that fails leaves no new
        // file behind.
        std::ofstream o(out, std::ios::binary);
        o.write(reinterpret_cast<const char *>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        if (!o) {
            fprintf(stderr, "cxasm: cannot write %s\n", out);
            return 1;
        }
    } catch (const std::exception &e) {
        // The message is prefixed with the input path. An AsmError's text already starts with
        // "line N: ".
        fprintf(stderr, "%s: %s\n", in, e.what());
        return 1;
    }
    return 0;
}
