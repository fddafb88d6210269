// The precompiled header of the tests (tests/CMakeLists.txt) is made with
// this file; it holds nothing of its own.
