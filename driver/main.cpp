/*
 * Process entry point: passes the arguments to cyc_main and returns its result.
 */
#include "driver/program.h"

int main(int argc, char **argv) { return cyc_main(argc, argv); }
