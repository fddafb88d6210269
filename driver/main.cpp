#include <cstdio>

int main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    fprintf(stderr, "tobrin: the machine is not built yet\n");
    return 2;
}
