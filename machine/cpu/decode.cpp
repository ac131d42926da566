// Builds the opcode table. Every group installs its own patterns over the default
// handlers for unassigned opcodes and the line A / line F emulator traps.
#include "machine/cpu/decode.h"

#include "machine/cpu/state.h"

namespace cpu68k {

namespace {

CPU_INLINE void op_illegal(Hot &h, uint32_t) { exception_at_inst(h, 4); }
CPU_INLINE void op_line_a(Hot &h, uint32_t) { exception_at_inst(h, 10); }
CPU_INLINE void op_line_f(Hot &h, uint32_t) { exception_at_inst(h, 11); }

} // namespace

void build_table(bool singleEntries) {
    for (uint32_t op = 0; op < 65536; ++op) {
        if ((op >> 12) == 0xA) handlers[op] = &unchained<&op_line_a>;
        else if ((op >> 12) == 0xF) handlers[op] = &unchained<&op_line_f>;
        else handlers[op] = &unchained<&op_illegal>;
    }
    install_move();
    install_alu();
    install_shift();
    install_bit();
    install_muldiv();
    install_flow();
    if (singleEntries) {
        install_move_fixed();
        install_alu_fixed();
        install_shift_fixed();
        install_flow_fixed();
    }
}

} // namespace cpu68k
