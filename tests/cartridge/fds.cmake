tobrin_test(test_fds_image SOURCES test_fds_image.cpp LIBS tobrin_machine)
tobrin_test(test_fds_drive SOURCES test_fds_drive.cpp LIBS tobrin_machine)
tobrin_test(test_fds_audio SOURCES test_fds_audio.cpp LIBS tobrin_machine)
