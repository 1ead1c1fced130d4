#include "Program.h"

#include <cstring>

int main() {
    // Each program is its own edition; the command line changes nothing.
    const bool small = std::strcmp(VORLANE_PROGRAM, "vorlane") == 0;
    return VorlaneMain(small ? Edition::vorlane() : Edition::vorlane32());
}
