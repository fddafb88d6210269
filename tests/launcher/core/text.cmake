# The launcher's text helpers: bounded copies and outside text escaped for
# showing.
tobrin_test(test_kui_text SOURCES test_kui_text.cpp LIBS tobrin_launcher_core tobrin_platform)
