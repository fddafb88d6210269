# --capture-log and --ram-view-list in whole runs of a program built for the
# RAM-view fixture (code copied into CPU RAM and PRG RAM).
tobrin_asm_rom(ramview_program SOURCE ${CMAKE_SOURCE_DIR}/tests/machine/ramview/ramview.s
               CONFIG ${CMAKE_SOURCE_DIR}/tests/machine/ramview/mmc1.cfg)
tobrin_program(test_tobrin_ramview IMAGE ${ramview_program_ROM} DEPENDS asm_ramview_program)
tobrin_test(test_capture_log SOURCES test_capture_log.cpp ROMS ramview_program)
add_dependencies(test_capture_log test_tobrin_ramview)
target_compile_definitions(test_capture_log PRIVATE RAMVIEW_PROGRAM="$<TARGET_FILE:test_tobrin_ramview>"
                           RAMVIEW_ROM="${ramview_program_ROM}")
