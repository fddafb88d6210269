# Whole images run interpreted, translated and batched, frame by frame
# (test_whole_rom.cpp): the demo cartridge and the public test ROMs, each
# translated by a plan of its own and seeded by a run of it. The public ROMs
# run in the Release build only, like every public-ROM test.
add_library(whole_rom_objs OBJECT test_whole_rom.cpp)
tobrin_test_code(whole_rom_objs)
target_link_libraries(whole_rom_objs PUBLIC GTest::gtest tobrin_test_support)

# whole_rom_test(<name> IMAGE <file> PLAN <plan> FRAMES <n> [INPUT <input>] [MIN <percent>]
#                [LABEL unit|rom] [RUN_ARGS <seeding run arguments>...] [DEPENDS ...])
# INPUT: none by default, "acccoin", or frame ranges with the pad byte held,
# "30-39:08,120-139:04". MIN: the share of the cycles that must run in
# translated code (90 by default). Images of the shared folder get the label
# "rom" and are left out when the folder is missing.
function(whole_rom_test name)
  cmake_parse_arguments(ARG "" "IMAGE;PLAN;FRAMES;INPUT;MIN;LABEL" "RUN_ARGS;DEPENDS" ${ARGN})
  if(NOT ARG_MIN)
    set(ARG_MIN 90)
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL rom)
  endif()
  if(ARG_LABEL STREQUAL "rom" AND NOT TOBRIN_ROM_TESTS)
    return()
  endif()
  if(NOT EXISTS ${ARG_IMAGE} AND NOT ARG_DEPENDS)
    message(STATUS "whole-ROM test ${name}: ${ARG_IMAGE} not found, not built")
    return()
  endif()
  set(translation whole_rom_${name}_translation)
  tobrin_seeded_translation(${translation} IMAGE ${ARG_IMAGE} PLAN ${ARG_PLAN} TEST_CODE
                            RUN_ARGS --frames ${ARG_FRAMES} ${ARG_RUN_ARGS} DEPENDS ${ARG_DEPENDS})
  set(case_cpp ${CMAKE_CURRENT_BINARY_DIR}/whole_rom_${name}.cpp)
  file(GENERATE OUTPUT ${case_cpp} CONTENT
    "#include \"whole_rom_case.h\"\nconst whole_rom_case whole_rom_this = {\"${name}\", \"${ARG_IMAGE}\", ${ARG_FRAMES}, \"${ARG_INPUT}\", ${ARG_MIN}};\n")
  tobrin_test(test_whole_rom_${name} SOURCES $<TARGET_OBJECTS:whole_rom_objs> ${case_cpp}
              LIBS tobrin_machine tobrin_cartridge tobrin_driver tobrin_platform
              RECORD ${translation} LABELS ${ARG_LABEL})
  target_include_directories(test_whole_rom_${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endfunction()

set(plans ${CMAKE_CURRENT_LIST_DIR})
set(roms ${TOBRIN_SHARED_ROMS_DIR})
# The demo cartridge, steered around: the ball moved right and up, the
# scroll reversed with B, a beep with A.
whole_rom_test(demo IMAGE ${TOBRIN_DEMO_ROM} PLAN ${CMAKE_SOURCE_DIR}/game/demo/demo.plan
               FRAMES 150 INPUT "30-59:80,60-79:10,80-109:02,110-111:01,130-131:01"
               LABEL unit DEPENDS asm_demo)
whole_rom_test(nestest IMAGE ${roms}/nestest/nestest.nes PLAN ${plans}/nrom128.plan FRAMES 300
               INPUT "30-39:08,120-139:04,160-169:08")
whole_rom_test(accuracycoin IMAGE ${roms}/AccuracyCoin/AccuracyCoin.nes PLAN ${plans}/nrom256.plan
               FRAMES 4200 INPUT acccoin RUN_ARGS --acccoin)
foreach(single 01-basics 02-implied 03-immediate 04-zero_page 05-zp_xy 06-absolute 07-abs_xy
               08-ind_x 09-ind_y 10-branches 11-stack 12-jmp_jsr 13-rts 14-rti 15-brk 16-special)
  whole_rom_test(instr_${single} IMAGE ${roms}/instr_test-v5/rom_singles/${single}.nes
                 PLAN ${plans}/nrom256.plan FRAMES 600)
endforeach()
foreach(single 1-cli_latency 2-nmi_and_brk 3-nmi_and_irq 4-irq_and_dma 5-branch_delays_irq)
  whole_rom_test(interrupts_${single} IMAGE ${roms}/cpu_interrupts_v2/rom_singles/${single}.nes
                 PLAN ${plans}/nrom256.plan FRAMES 900)
endforeach()
foreach(single 1-clocking 2-details 3-A12_clocking 4-scanline_timing 5-MMC3 6-MMC3_alt)
  whole_rom_test(mmc3_${single} IMAGE ${roms}/mmc3_test_2/rom_singles/${single}.nes
                 PLAN ${plans}/mmc3_32k.plan FRAMES 600)
endforeach()

# The program built for AccuracyCoin with the seeded translation: at every
# alignment its --acccoin verdicts are those the ROM table pins, and at
# alignment 0 the result list is the same translated as with --interp-only.
# One test per alignment, so that they run in parallel.
if(TARGET whole_rom_accuracycoin_translation)
  add_executable(tobrin_accuracycoin_translated ${CMAKE_SOURCE_DIR}/program/main.cpp)
  tobrin_link_program(tobrin_accuracycoin_translated RECORD whole_rom_accuracycoin_translation)
  tobrin_test(test_acccoin_translated SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_acccoin_translated.cpp
              ${CMAKE_SOURCE_DIR}/tests/machine/rom_suite_table.cpp
              LIBS tobrin_platform LABELS rom ARGS --gtest_filter=*/AccuracyCoinTranslated.*/a0)
  add_dependencies(test_acccoin_translated tobrin_accuracycoin_translated)
  target_compile_definitions(test_acccoin_translated PRIVATE
    ACCURACYCOIN_PROGRAM="$<TARGET_FILE:tobrin_accuracycoin_translated>"
    ACCURACYCOIN_ROM="${TOBRIN_SHARED_ROMS_DIR}/AccuracyCoin/AccuracyCoin.nes")
  # The whole suite started by an input script, resumed from states saved
  # while it runs.
  tobrin_test(test_script_acccoin SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_script_acccoin.cpp
              LIBS tobrin_platform LABELS rom)
  add_dependencies(test_script_acccoin tobrin_accuracycoin_translated)
  target_compile_definitions(test_script_acccoin PRIVATE
    ACCURACYCOIN_PROGRAM="$<TARGET_FILE:tobrin_accuracycoin_translated>"
    ACCURACYCOIN_ROM="${TOBRIN_SHARED_ROMS_DIR}/AccuracyCoin/AccuracyCoin.nes")
  foreach(align 1 2 3)
    add_test(NAME test_acccoin_translated_a${align}
             COMMAND test_acccoin_translated --gtest_filter=*/AccuracyCoinTranslated.*/a${align})
    set_tests_properties(test_acccoin_translated_a${align} PROPERTIES LABELS rom TIMEOUT 600)
  endforeach()
endif()

# The MMC5 fixtures: the split screen (its NMI vector read ends the chip's
# frame) and the sound, whose PCM read mode takes the bytes the CPU reads.
whole_rom_test(mmc5_split IMAGE ${CMAKE_BINARY_DIR}/tests/cartridge/mmc5_split.nes
               PLAN ${plans}/mmc3_32k.plan FRAMES 60 MIN 50 LABEL unit DEPENDS asm_mmc5_split)
whole_rom_test(mmc5_sound IMAGE ${CMAKE_BINARY_DIR}/tests/cartridge/mmc5_sound.nes
               PLAN ${plans}/nrom128.plan FRAMES 90 MIN 50 LABEL unit DEPENDS asm_mmc5_sound)
