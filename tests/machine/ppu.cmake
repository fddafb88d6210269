tobrin_test(test_ppu_registers SOURCES test_ppu_registers.cpp LIBS tobrin_machine)
tobrin_test(test_ppu_timing SOURCES test_ppu_timing.cpp LIBS tobrin_machine)
tobrin_test(test_ppu_sprites SOURCES test_ppu_sprites.cpp LIBS tobrin_machine)
foreach(fixture ppu_picture ppu_sprites_many ppu_oam_corrupt ppu_oam_rows ppu_oam_clear ppu_palette_corrupt)
  tobrin_asm_rom(${fixture} SOURCE ppu_roms/${fixture}.s INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/ppu_roms
                 DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/ppu_roms/ppu_common.inc
                         ${CMAKE_CURRENT_SOURCE_DIR}/ppu_roms/ppu_sync.inc)
endforeach()
tobrin_test(test_ppu_fixtures SOURCES test_ppu_fixtures.cpp LIBS tobrin_machine tobrin_driver
            ROMS ppu_picture ppu_sprites_many ppu_oam_corrupt ppu_oam_rows ppu_oam_clear
                 ppu_palette_corrupt)
target_compile_definitions(test_ppu_fixtures PRIVATE
  PPU_PICTURE_ROM="${ppu_picture_ROM}" PPU_SPRITES_MANY_ROM="${ppu_sprites_many_ROM}"
  PPU_OAM_CORRUPT_ROM="${ppu_oam_corrupt_ROM}" PPU_OAM_ROWS_ROM="${ppu_oam_rows_ROM}"
  PPU_OAM_CLEAR_ROM="${ppu_oam_clear_ROM}"
  PPU_PALETTE_CORRUPT_ROM="${ppu_palette_corrupt_ROM}")
