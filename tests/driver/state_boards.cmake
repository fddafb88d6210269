# Save-state round trips on every latch and multicart board, and on the
# boards' own fixture programs (built with the board tests).
tobrin_test(test_state_boards SOURCES test_state_boards.cpp LIBS tobrin_driver)
add_dependencies(test_state_boards asm_mmc5_split asm_mmc5_sound asm_vrc4_split asm_vrc6_tones asm_vrc7_tone
                 asm_n163_picture asm_n163_tone asm_rambo1_split asm_fme7_split asm_s5b_tones
                 asm_sunsoft4_nametables asm_datach_barcode)
target_compile_definitions(test_state_boards PRIVATE BOARD_ROMS="${CMAKE_BINARY_DIR}/tests/cartridge")
