# A build made for a disk image: a stand-in BIOS of our own (with the ".toml"
# beside it that names its CRC-32) and a two-sided disk whose program draws a
# picture, plays a tone and writes a file back.
tobrin_asm_rom(disk_bios SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/disk/bios.s
               CONFIG ${CMAKE_CURRENT_SOURCE_DIR}/disk/bios.cfg OUTPUT disk_bios.bin)
tobrin_asm_rom(disk_program SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/disk/program.s
               CONFIG ${CMAKE_CURRENT_SOURCE_DIR}/disk/program.cfg OUTPUT disk_program.fds)
set(disk_bios_toml ${CMAKE_CURRENT_BINARY_DIR}/disk_bios.toml)
add_custom_command(OUTPUT ${disk_bios_toml}
  COMMAND ${TOBRIN_TRANSLATOR} --bios ${disk_bios_ROM} --bios-toml ${disk_bios_toml}
  DEPENDS ${TOBRIN_TRANSLATOR} ${disk_bios_ROM}
  COMMENT "CRC-32 of the stand-in BIOS"
  VERBATIM)
add_custom_target(disk_bios_toml DEPENDS ${disk_bios_toml})
tobrin_program(test_tobrin_disk IMAGE ${disk_program_ROM} BIOS ${disk_bios_ROM}
               DEPENDS asm_disk_program asm_disk_bios)
add_dependencies(test_tobrin_disk disk_bios_toml)

tobrin_test(test_disk_program SOURCES test_disk_program.cpp LIBS tobrin_platform)
add_dependencies(test_disk_program test_tobrin_disk test_tobrin_demo)
target_compile_definitions(test_disk_program PRIVATE
  DISK_PROGRAM="$<TARGET_FILE:test_tobrin_disk>" DISK_IMAGE="${disk_program_ROM}"
  DISK_BIOS="${disk_bios_ROM}" DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>")
