# Whole images run interpreted, translated and batched, frame by frame
# (test_whole_rom.cpp): the public test ROMs, each translated by a plan of its
# own and seeded by a run of it. Release only, like every public-ROM test.
if(TOBRIN_ROM_TESTS)
  add_library(whole_rom_objs OBJECT test_whole_rom.cpp)
  target_link_libraries(whole_rom_objs PUBLIC GTest::gtest)
endif()

# whole_rom_test(<name> <image under the shared ROMs> <plan> <frames> <input> <min translated %>
#                [seeding run arguments...])
# input: "" none, "acccoin", or frame ranges with the pad byte held,
# "30-39:08,120-139:04".
function(whole_rom_test name image plan frames input min_percent)
  if(NOT TOBRIN_ROM_TESTS)
    return()
  endif()
  set(path ${TOBRIN_SHARED_ROMS_DIR}/${image})
  if(NOT EXISTS ${path})
    message(STATUS "whole-ROM test ${name}: ${path} not found, not built")
    return()
  endif()
  set(translation whole_rom_${name}_translation)
  tobrin_seeded_translation(${translation} IMAGE ${path} PLAN ${CMAKE_CURRENT_LIST_DIR}/${plan}
                            RUN_ARGS --frames ${frames} ${ARGN})
  set(case_cpp ${CMAKE_CURRENT_BINARY_DIR}/whole_rom_${name}.cpp)
  file(GENERATE OUTPUT ${case_cpp} CONTENT
    "#include \"whole_rom_case.h\"\nconst whole_rom_case whole_rom_this = {\"${name}\", \"${path}\", ${frames}, \"${input}\", ${min_percent}};\n")
  tobrin_test(test_whole_rom_${name} SOURCES $<TARGET_OBJECTS:whole_rom_objs> ${case_cpp}
              LIBS tobrin_machine tobrin_cartridge tobrin_driver tobrin_platform
              RECORD ${translation} LABELS rom)
  target_include_directories(test_whole_rom_${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endfunction()

whole_rom_test(nestest nestest/nestest.nes nrom128.plan 300 "30-39:08,120-139:04,160-169:08" 90)
whole_rom_test(accuracycoin AccuracyCoin/AccuracyCoin.nes nrom256.plan 4200 acccoin 90 --acccoin)
foreach(single 01-basics 02-implied 03-immediate 04-zero_page 05-zp_xy 06-absolute 07-abs_xy
               08-ind_x 09-ind_y 10-branches 11-stack 12-jmp_jsr 13-rts 14-rti 15-brk 16-special)
  whole_rom_test(instr_${single} instr_test-v5/rom_singles/${single}.nes nrom256.plan 600 "" 90)
endforeach()
foreach(single 1-cli_latency 2-nmi_and_brk 3-nmi_and_irq 4-irq_and_dma 5-branch_delays_irq)
  whole_rom_test(interrupts_${single} cpu_interrupts_v2/rom_singles/${single}.nes nrom256.plan 900 "" 90)
endforeach()
foreach(single 1-clocking 2-details 3-A12_clocking 4-scanline_timing 5-MMC3 6-MMC3_alt)
  whole_rom_test(mmc3_${single} mmc3_test_2/rom_singles/${single}.nes mmc3_32k.plan 600 "" 90)
endforeach()

# The program built for AccuracyCoin with the seeded translation: its
# --acccoin result list is the same translated as with --interp-only.
if(TARGET whole_rom_accuracycoin_translation)
  add_executable(tobrin_accuracycoin_translated ${CMAKE_SOURCE_DIR}/driver/main.cpp)
  tobrin_link_program(tobrin_accuracycoin_translated RECORD whole_rom_accuracycoin_translation)
  tobrin_test(test_acccoin_translated SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_acccoin_translated.cpp
              LIBS tobrin_platform LABELS rom)
  add_dependencies(test_acccoin_translated tobrin_accuracycoin_translated)
  target_compile_definitions(test_acccoin_translated PRIVATE
    ACCURACYCOIN_PROGRAM="$<TARGET_FILE:tobrin_accuracycoin_translated>"
    ACCURACYCOIN_ROM="${TOBRIN_SHARED_ROMS_DIR}/AccuracyCoin/AccuracyCoin.nes")
endif()
