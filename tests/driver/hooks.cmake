# Hook sites and plug-ins. Each program links a build record of its own whose
# declared sites the tests bind plug-ins to.
add_library(hooks_test_record STATIC ${CMAKE_CURRENT_LIST_DIR}/hooks/hooks_record.cpp)
target_include_directories(hooks_test_record PRIVATE ${CMAKE_SOURCE_DIR})
tobrin_asm_rom(hooks_rom SOURCE hooks/hooks_rom.s)
tobrin_test(test_hooks SOURCES test_hooks.cpp LIBS tobrin_driver tobrin_machine ROMS hooks_rom
            RECORD hooks_test_record)
target_compile_definitions(test_hooks PRIVATE HOOKS_ROM="${hooks_rom_ROM}")

# The registry only grows: its tests have a program of their own.
add_library(hooks_registry_record STATIC ${CMAKE_CURRENT_LIST_DIR}/hooks/registry_record.cpp)
target_include_directories(hooks_registry_record PRIVATE ${CMAKE_SOURCE_DIR})
tobrin_test(test_hooks_registry SOURCES test_hooks_registry.cpp LIBS tobrin_driver
            RECORD hooks_registry_record)
