// Writes the product number into Data.ini at build time.
#include "core/Basic/IniFiles32.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA_INI PRODUCT_NUMBER\n", argv[0]);
        return 2;
    }
    try {
        // A Data.ini that exists but cannot be opened, or cannot be replaced, throws; exit code 1
        // then tells that failure from the 2 of a wrong argument count.
        WriteIniScrambledInt(QString::fromLocal8Bit(argv[1]), QStringLiteral("Software"),
                             QStringLiteral("Id"), std::atoi(argv[2]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
