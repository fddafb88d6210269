# Makes the chat filter's built-in word list (a C++ source) from the data
# file: comment lines ("#") and empty lines are left out, every entry ends
# with a line feed.
#   cmake -DIN=chat_words.txt -DOUT=chat_words.cpp -P chat_words.cmake
file(STRINGS ${IN} lines ENCODING UTF-8)
set(body "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "\r$" "" line "${line}")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(line MATCHES "\\)words\"")
    message(FATAL_ERROR "${IN}: an entry may not hold )words\"")
  endif()
  string(APPEND body "${line}\n")
endforeach()
file(WRITE ${OUT}.new "// Made at build time from net/lobby/chat_words.txt.\n"
  "#include \"net/lobby/chat_filter.h\"\n\n"
  "const char knet_chat_word_list[] = R\"words(${body})words\";\n")
file(COPY_FILE ${OUT}.new ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.new)
