# Shadon's character art: the generator, the embedded images and the loader.
tobrin_test(test_shadn_art SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shadn_art.cpp
            LIBS tobrin_shadn_art tobrin_art_gen tobrin_platform)
target_compile_definitions(test_shadn_art PRIVATE ART_DIR="${CMAKE_SOURCE_DIR}/assets/shadon")

# Drawing the pose into a composed frame, on PPU line records the tests fill.
tobrin_test(test_shadn_pose SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shadn_pose.cpp
            LIBS tobrin_view_draw tobrin_driver_core tobrin_machine)

# The capture records and their section.
tobrin_test(test_view_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_view_capture.cpp
            LIBS tobrin_view_draw tobrin_driver_core tobrin_machine)

# Hardware sprites in the composed frame, from a CHR RAM cartridge.
tobrin_test(test_view_sprites SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_view_sprites.cpp
            LIBS tobrin_view_draw tobrin_driver_core tobrin_machine)
