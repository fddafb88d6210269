# A build made for a disk image: a stand-in BIOS of our own (with the ".toml"
# beside it that names its CRC-32 and its disk-ID check) and a two-sided disk
# whose program draws a picture, plays a tone and writes a file back; a
# second image of it then asks for side B.
tobrin_asm_rom(disk_bios SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/disk/bios.s
               CONFIG ${CMAKE_CURRENT_SOURCE_DIR}/disk/bios.cfg OUTPUT disk_bios.bin)
tobrin_asm_rom(disk_program SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/disk/program.s
               CONFIG ${CMAKE_CURRENT_SOURCE_DIR}/disk/program.cfg OUTPUT disk_program.fds)
tobrin_asm_rom(disk_swap SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/disk/swap_program.s
               CONFIG ${CMAKE_CURRENT_SOURCE_DIR}/disk/program.cfg OUTPUT disk_swap.fds
               INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/disk)
set(disk_bios_toml ${CMAKE_CURRENT_BINARY_DIR}/disk_bios.toml)
add_custom_command(OUTPUT ${disk_bios_toml}
  COMMAND ${TOBRIN_TRANSLATOR} --bios ${disk_bios_ROM} --bios-toml ${disk_bios_toml}.crc
  COMMAND ${CMAKE_COMMAND} -DIN=${disk_bios_toml}.crc -DOUT=${disk_bios_toml}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/disk/bios_toml.cmake
  DEPENDS ${TOBRIN_TRANSLATOR} ${disk_bios_ROM} ${CMAKE_CURRENT_SOURCE_DIR}/disk/bios_toml.cmake
  COMMENT "CRC-32 of the stand-in BIOS"
  VERBATIM)
add_custom_target(disk_bios_toml DEPENDS ${disk_bios_toml})
tobrin_program(test_tobrin_disk IMAGE ${disk_program_ROM} BIOS ${disk_bios_ROM}
               DEPENDS asm_disk_program asm_disk_bios)
add_dependencies(test_tobrin_disk disk_bios_toml)

tobrin_test(test_disk_program SOURCES test_disk_program.cpp LIBS tobrin_platform)
add_dependencies(test_disk_program test_tobrin_disk test_tobrin_demo asm_disk_swap)
target_compile_definitions(test_disk_program PRIVATE
  DISK_PROGRAM="$<TARGET_FILE:test_tobrin_disk>" DISK_IMAGE="${disk_program_ROM}"
  DISK_BIOS="${disk_bios_ROM}" DISK_SWAP_IMAGE="${disk_swap_ROM}" DEMO_PROGRAM="$<TARGET_FILE:test_tobrin_demo>")

# The assistant in-process, with the stand-in BIOS forced to the standard CRC.
tobrin_test(test_disk_assistant SOURCES test_disk_assistant.cpp LIBS tobrin_driver)
add_dependencies(test_disk_assistant asm_disk_bios asm_disk_swap)
target_compile_definitions(test_disk_assistant PRIVATE DISK_BIOS="${disk_bios_ROM}" DISK_SWAP_IMAGE="${disk_swap_ROM}")

# The runtime menu's disk rows in the window of the disk build.
tobrin_test(test_disk_menu SOURCES ${CMAKE_SOURCE_DIR}/tests/window/test_disk_menu.cpp LIBS tobrin_platform)
target_include_directories(test_disk_menu PRIVATE ${CMAKE_SOURCE_DIR}/tests/window)
add_dependencies(test_disk_menu test_tobrin_disk)
target_compile_definitions(test_disk_menu PRIVATE
  DISK_PROGRAM="$<TARGET_FILE:test_tobrin_disk>" DISK_IMAGE="${disk_program_ROM}" DISK_BIOS="${disk_bios_ROM}")

# Replays of a disk program: the recorder on the test disk in this process,
# its segments re-run by the disk program.
tobrin_test(test_replay_disk SOURCES test_replay_disk.cpp LIBS tobrin_driver RECORD test_tobrin_disk_record)
add_dependencies(test_replay_disk test_tobrin_disk asm_disk_bios asm_disk_program)
target_compile_definitions(test_replay_disk PRIVATE
  DISK_PROGRAM="$<TARGET_FILE:test_tobrin_disk>" DISK_IMAGE="${disk_program_ROM}" DISK_BIOS="${disk_bios_ROM}")
