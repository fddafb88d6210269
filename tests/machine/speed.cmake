# The speed paths against the full model: public ROMs and the demo cartridge
# run with every shortcut off and on, their native code being the known-fetch
# stand-in. The long AccuracyCoin run is a test of its own, so that CTest can
# run it beside the others.
tobrin_test(test_speed_paths SOURCES test_speed_paths.cpp LIBS tobrin_machine tobrin_driver
            ROMS demo LABELS rom ARGS --gtest_filter=-*accuracycoin_all_tests*)
if(TARGET test_speed_paths)
  target_compile_definitions(test_speed_paths PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}")
  add_test(NAME test_speed_paths_accuracycoin COMMAND test_speed_paths --gtest_filter=*accuracycoin_all_tests*)
  set_tests_properties(test_speed_paths_accuracycoin PROPERTIES LABELS rom TIMEOUT 600)
endif()

# The speed paths piece by piece, and fixture ROMs run with every shortcut
# off and on.
tobrin_test(test_speed_units SOURCES test_speed_units.cpp LIBS tobrin_machine tobrin_driver
            ROMS demo ppu_picture ppu_sprites_many ppu_oam_corrupt ppu_palette_corrupt apu_tones)
target_compile_definitions(test_speed_units PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}"
  PPU_PICTURE_ROM="${ppu_picture_ROM}" PPU_SPRITES_MANY_ROM="${ppu_sprites_many_ROM}"
  PPU_OAM_CORRUPT_ROM="${ppu_oam_corrupt_ROM}" PPU_PALETTE_CORRUPT_ROM="${ppu_palette_corrupt_ROM}"
  APU_TONES_ROM="${apu_tones_ROM}")

# The speed benchmark: programs, not tests (see bench_speed.cpp). bench_speed
# runs any ROM with the known-fetch stand-in; bench_speed_<name> carries the
# translation of one ROM.
function(speed_bench target)
  cmake_parse_arguments(ARG "" "RECORD;ROM" "" ${ARGN})
  add_executable(${target} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/bench_speed.cpp)
  tobrin_bench(${target})
  if(ARG_RECORD)
    tobrin_link_record(${target} ${ARG_RECORD} tobrin_machine tobrin_driver)
  else()
    # The build's record without its translated code.
    tobrin_link_record_only(${target} tobrin_build_record tobrin_machine tobrin_driver)
  endif()
  add_dependencies(${target} asm_demo)
  target_compile_definitions(${target} PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}"
    TOBRIN_SHARED_ROMS="${TOBRIN_SHARED_ROMS_DIR}")
  if(ARG_ROM)
    target_compile_definitions(${target} PRIVATE SPEED_ROM="${ARG_ROM}")
  endif()
endfunction()
speed_bench(bench_speed)

# A ROM translated by its plan: the comparison of every shortcut off and on
# with the translated code running (Release, with the ROM tests), and the
# benchmark program for it.
function(speed_translated name)
  cmake_parse_arguments(ARG "" "IMAGE;PLAN;FRAMES;LABEL;TRANSLATION" "DEPENDS" ${ARGN})
  if(NOT EXISTS ${ARG_IMAGE} AND NOT ARG_DEPENDS)
    return()
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL rom)
  endif()
  # A translation made elsewhere for the same image and plan serves as it is.
  set(translation ${ARG_TRANSLATION})
  if(NOT translation)
    set(translation speed_${name}_translation)
    tobrin_translation(${translation} IMAGE ${ARG_IMAGE} PLAN ${ARG_PLAN} DEPENDS ${ARG_DEPENDS} BENCH)
  endif()
  tobrin_test(test_speed_translated_${name} SOURCES ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/test_speed_paths.cpp
              LIBS tobrin_machine tobrin_driver RECORD ${translation} LABELS ${ARG_LABEL})
  if(TARGET test_speed_translated_${name})
    target_compile_definitions(test_speed_translated_${name} PRIVATE
      SPEED_ROM="${ARG_IMAGE}" SPEED_NAME="${name}" SPEED_FRAMES=${ARG_FRAMES})
    if(ARG_DEPENDS)
      add_dependencies(test_speed_translated_${name} ${ARG_DEPENDS})
    endif()
  endif()
  speed_bench(bench_speed_${name} RECORD ${translation} ROM ${ARG_IMAGE})
endfunction()

speed_translated(demo_cartridge IMAGE ${TOBRIN_DEMO_ROM} PLAN ${CMAKE_SOURCE_DIR}/game/demo/demo.plan
                 FRAMES 300 DEPENDS asm_demo)
speed_translated(accuracycoin_menu IMAGE ${TOBRIN_SHARED_ROMS_DIR}/AccuracyCoin/AccuracyCoin.nes
                 PLAN ${CMAKE_SOURCE_DIR}/tests/driver/accuracycoin.plan FRAMES 240)
speed_translated(full_game_title IMAGE ${TOBRIN_SHARED_ROMS_DIR}/homebrew/full_game/full_game.nes
                 PLAN ${CMAKE_CURRENT_LIST_DIR}/speed_plans/full_game.plan FRAMES 300)
speed_translated(rhde IMAGE ${TOBRIN_SHARED_ROMS_DIR}/homebrew/rhde/rhde.nes
                 PLAN ${CMAKE_CURRENT_LIST_DIR}/speed_plans/rhde.plan FRAMES 300)
# hello_mmc3 (MMC3, banked calls, a scanline IRQ every frame), seeded by a
# run of it.
set(hello_mmc3_rom ${TOBRIN_SHARED_ROMS_DIR}/homebrew/hello_mmc3/hello_mmc3.nes)
if(EXISTS ${hello_mmc3_rom})
  tobrin_seeded_translation(speed_hello_mmc3_translation IMAGE ${hello_mmc3_rom}
                            PLAN ${CMAKE_CURRENT_LIST_DIR}/speed_plans/hello_mmc3.plan RUN_ARGS --frames 300 BENCH)
  speed_translated(hello_mmc3 IMAGE ${hello_mmc3_rom} TRANSLATION speed_hello_mmc3_translation FRAMES 300)
endif()
# The game-shaped test ROM (MMC3, 512 KB, scanline IRQ, OAM DMA), with the
# translation its own tests use.
speed_translated(synth_game IMAGE ${CMAKE_BINARY_DIR}/tests/game/translated/synth_game.nes
                 TRANSLATION synth_game_translation FRAMES 300 DEPENDS asm_synth_game)

# The MMC5 split-screen fixture: the chip follows every PPU read, so the dot
# modes must make the same reads as the full model.
speed_translated(mmc5_split IMAGE ${CMAKE_BINARY_DIR}/tests/cartridge/mmc5_split.nes
                 PLAN ${CMAKE_SOURCE_DIR}/tests/game/translated/mmc3_32k.plan FRAMES 30
                 LABEL unit DEPENDS asm_mmc5_split)
