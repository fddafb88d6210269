// The bridge from a translation's functions to the emitter of their code.
#include <cstdio>

#include "tools/translate/emit.h"
#include "tools/translate/output.h"

bool tr_function_body(const tr_unit_result &u, const tr_function &f, std::string *out) {
    tr_emit_unit e;
    e.page = u.bytes;
    // The first bytes of page + 1 follow the page; a straddling instruction
    // is decoded only where they exist.
    e.next_page = u.bytes + 0x1000;
    e.page_number = f.page;
    e.window_base = f.window;
    e.quarter = uint8_t(f.quarter);
    for (const tr_insn &insn : f.insns) e.entries.push_back(insn.pc);
    e.hook_pcs = f.hook_exits;
    e.name = f.name;
    std::string src = tr_emit_prelude();
    char msg[256];
    if (!tr_emit_function(e, &src, nullptr, msg, sizeof msg)) {
        fprintf(stderr, "tobrin_translate: %s: %s; it is left to the interpreter\n", f.name.c_str(),
                msg);
        return false;
    }
    *out += src;
    return true;
}
