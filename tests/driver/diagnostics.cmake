# Diagnostics: the session log in the test's own process, and a child
# program that crashes on purpose after opening one.
tobrin_program(diag_child IMAGE ${TOBRIN_DEMO_ROM} SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/diagnostics/diag_child.cpp
               DEPENDS asm_demo)
tobrin_test(test_diagnostics SOURCES diagnostics/test_diagnostics.cpp LIBS tobrin_driver ROMS demo
            RECORD test_tobrin_demo_translation)
add_dependencies(test_diagnostics test_tobrin_demo)
add_dependencies(test_diagnostics diag_child)
target_compile_definitions(test_diagnostics PRIVATE DIAG_CHILD="$<TARGET_FILE:diag_child>"
                           DEMO_ROM="${TOBRIN_DEMO_ROM}")
