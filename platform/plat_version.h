// The program's version: the one number the build names (CMake's project
// version), for --version, the session log and the netplay build id.
#pragma once

const char *plat_version();
