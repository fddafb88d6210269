// The self-check program of a translated build, run when the build is made:
// a translation whose functions and tables disagree fails the build here
// rather than spinning the dispatcher in a program.
#include <cstdio>

#include "driver/build_info.h"
#include "tools/translate/check_tables.h"

int main() {
    char msg[512];
    int functions = 0;
    if (!tr_check_tables(&cyc_build_native_tables, &functions, msg, sizeof msg)) {
        fprintf(stderr, "translation self-check: %s\n", msg);
        return 1;
    }
    printf("translation self-check: %d functions run exactly their entries\n", functions);
    return 0;
}
