# The speed paths against the full model: public ROMs and the demo cartridge
# run with every shortcut off and on. The long AccuracyCoin run is a test of
# its own, so that CTest can run it beside the others.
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

# The speed benchmark: a program, not a test (see bench_speed.cpp).
add_executable(bench_speed bench_speed.cpp)
tobrin_link_whole(bench_speed tobrin_machine tobrin_driver tobrin_build_record)
add_dependencies(bench_speed asm_demo)
target_compile_definitions(bench_speed PRIVATE
  DEMO_ROM="${TOBRIN_DEMO_ROM}" TOBRIN_SHARED_ROMS="${TOBRIN_SHARED_ROMS_DIR}")
