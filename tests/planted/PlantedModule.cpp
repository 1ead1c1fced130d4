// A library named like a driver module, as a stranger might leave one in a
// folder: loading it leaves a mark in the file VORLANE_PLANTED_MARK names, so
// a test can tell whether it ever ran.

#include <cstdio>
#include <cstdlib>

namespace {

__attribute__((constructor)) void leaveMark() {
    const char* mark = std::getenv("VORLANE_PLANTED_MARK");
    if (!mark)
        return;
    if (std::FILE* file = std::fopen(mark, "w")) {
        std::fputs("loaded\n", file);
        std::fclose(file);
    }
}

}  // namespace
