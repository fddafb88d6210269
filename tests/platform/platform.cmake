tobrin_test(test_platform SOURCES test_plat.cpp LIBS tobrin_platform)
# What only a POSIX system lets a test do to the files (links, signals, fork).
tobrin_test(test_platform_posix SOURCES test_plat_posix.cpp LIBS tobrin_platform)
tobrin_test(test_digest SOURCES test_digest.cpp LIBS tobrin_platform)
