// Stand-in until the chat filter lands: it lists no words, so it masks nothing.
#include "net/lobby/chat_filter.h"

int knet_chat_filter_apply(char *, size_t) { return 0; }
