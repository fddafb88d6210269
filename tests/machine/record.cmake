# The machine as a record, and two machines run alternately in one process;
# the public ROMs' pair is a test of its own. (This fragment comes after
# ppu.cmake, which makes the sprite fixture ROM.)
tobrin_test(test_nes SOURCES test_nes.cpp LIBS tobrin_machine tobrin_driver ROMS demo ppu_sprites_many
            ARGS --gtest_filter=-*public_roms*)
target_compile_definitions(test_nes PRIVATE DEMO_ROM="${TOBRIN_DEMO_ROM}"
  PPU_SPRITES_MANY_ROM="${ppu_sprites_many_ROM}")
if(TOBRIN_ROM_TESTS)
  target_compile_definitions(test_nes PRIVATE TOBRIN_NES_PUBLIC_ROMS)
  add_test(NAME test_nes_public_roms COMMAND test_nes --gtest_filter=*public_roms*)
  set_tests_properties(test_nes_public_roms PROPERTIES LABELS rom TIMEOUT 600)
endif()
