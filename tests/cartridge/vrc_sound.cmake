# The sound fixtures on their boards.
set(sound_inc ${CMAKE_CURRENT_SOURCE_DIR}/sound_roms)
tobrin_asm_rom(vrc6_tones SOURCE sound_roms/vrc6_tones.s CONFIG sound_roms/prg16.cfg INCLUDES ${sound_inc})
tobrin_asm_rom(vrc7_tone SOURCE sound_roms/vrc7_tone.s CONFIG sound_roms/prg16.cfg INCLUDES ${sound_inc})
tobrin_asm_rom(n163_tone SOURCE sound_roms/n163_tone.s CONFIG sound_roms/prg16_chr8.cfg INCLUDES ${sound_inc})
tobrin_test(test_vrc_sound SOURCES test_vrc_sound.cpp LIBS tobrin_machine
            ROMS vrc6_tones vrc7_tone n163_tone)
target_compile_definitions(test_vrc_sound PRIVATE VRC6_TONES_ROM="${vrc6_tones_ROM}"
                           VRC7_TONE_ROM="${vrc7_tone_ROM}" N163_TONE_ROM="${n163_tone_ROM}")
