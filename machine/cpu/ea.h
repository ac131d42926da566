// Effective addresses: mode numbering, address calculation, operand read and write.
#pragma once

#include "machine/cpu/state.h"

namespace cpu68k {

// Mode index: 0-6 as in the opcode, 7 + register for mode 7.
enum : int {
    M_DN = 0, M_AN, M_AI, M_PI, M_PD, M_D16, M_IDX, M_AW, M_AL, M_PC16, M_PCIDX, M_IMM,
};

constexpr unsigned EA_ALL = 0xFFF;
constexpr unsigned EA_DATA = EA_ALL & ~(1u << M_AN);
constexpr unsigned EA_MEM = EA_ALL & ~3u;
constexpr unsigned EA_ALT = 0x1FF;
constexpr unsigned EA_DATA_ALT = EA_ALT & ~(1u << M_AN);
constexpr unsigned EA_MEM_ALT = EA_ALT & ~3u;
constexpr unsigned EA_CONTROL = (1u << M_AI) | (1u << M_D16) | (1u << M_IDX) | (1u << M_AW) |
                                (1u << M_AL) | (1u << M_PC16) | (1u << M_PCIDX);
constexpr unsigned EA_CONTROL_ALT = EA_CONTROL & EA_ALT;

// Mode index of the low six bits of an opcode (or of bits 11-6 for a MOVE destination), -1 if none.
CPU_INLINE int ea_index(unsigned mode, unsigned reg) {
    if (mode < 7) return (int)mode;
    return reg <= 4 ? 7 + (int)reg : -1;
}
CPU_INLINE bool ea_ok(int m, unsigned classes) { return m >= 0 && ((classes >> m) & 1); }

CPU_INLINE uint32_t index_ext(Hot &h, uint32_t base) {
    uint32_t ext = fetch16(h);
    uint32_t x = cpu.r[ext >> 12];
    if (!(ext & 0x800)) x = (uint32_t)(int32_t)(int16_t)x;
    return base + (uint32_t)(int32_t)(int8_t)ext + x;
}

template <int SZ> constexpr uint32_t step_of(unsigned reg) { return (SZ == 1 && reg == 7) ? 2 : SZ; }

// Address of a memory operand, with the side effects and the time of the calculation.
// PD_IDLE: the -(An) decrement costs two cycles (every use except a MOVE destination).
// LOW_FIRST: a long at -(An) is accessed low word first (ADDX, SUBX): at an odd address it
// faults there, with An lowered by two only.
template <int M, int SZ, bool PD_IDLE = true, bool LOW_FIRST = false>
CPU_INLINE uint32_t ea_addr(Hot &h, unsigned reg) {
    if constexpr (M == M_AI) {
        return cpu.r[8 + reg];
    } else if constexpr (M == M_PI) {
        uint32_t a = cpu.r[8 + reg];
        cpu.r[8 + reg] = a + step_of<SZ>(reg);
        return a;
    } else if constexpr (M == M_PD) {
        if constexpr (PD_IDLE) idle(h, 2);
        uint32_t a = cpu.r[8 + reg] - step_of<SZ>(reg);
        if constexpr (SZ == 4 && LOW_FIRST) {
            if (a & 1) {
                cpu.r[8 + reg] = a + 2;
                address_error(h, a + 2, false, false);
            }
        }
        cpu.r[8 + reg] = a;
        return a;
    } else if constexpr (M == M_D16) {
        uint32_t base = cpu.r[8 + reg];
        return base + (uint32_t)(int32_t)(int16_t)fetch16(h);
    } else if constexpr (M == M_IDX) {
        idle(h, 2);
        return index_ext(h, cpu.r[8 + reg]);
    } else if constexpr (M == M_AW) {
        return (uint32_t)(int32_t)(int16_t)fetch16(h);
    } else if constexpr (M == M_AL) {
        return fetch32(h);
    } else if constexpr (M == M_PC16) {
        uint32_t base = h.pc;
        return base + (uint32_t)(int32_t)(int16_t)fetch16(h);
    } else if constexpr (M == M_PCIDX) {
        idle(h, 2);
        return index_ext(h, h.pc);
    } else {
        return 0; // not a memory mode; such handlers are never installed
    }
}

// Reads an operand (zero-extended to 32 bits).
template <int M, int SZ> CPU_INLINE uint32_t ea_read(Hot &h, unsigned reg) {
    if constexpr (M == M_DN) {
        return cpu.r[reg] & mask_of<SZ>();
    } else if constexpr (M == M_AN) {
        return cpu.r[8 + reg] & mask_of<SZ>();
    } else if constexpr (M == M_IMM) {
        if constexpr (SZ == 4) return fetch32(h);
        else return fetch16(h) & mask_of<SZ>();
    } else {
        return rd<SZ>(h, ea_addr<M, SZ>(h, reg));
    }
}

// Immediate operand of the given size from the extension words.
template <int SZ> CPU_INLINE uint32_t imm(Hot &h) {
    if constexpr (SZ == 4) return fetch32(h);
    else return fetch16(h) & mask_of<SZ>();
}

// Writes a data register or a memory address with the operand size.
template <int SZ> CPU_INLINE void store(Hot &h, int m, unsigned reg, uint32_t addr, uint32_t v) {
    if (m == M_DN) set_dreg<SZ>(reg, v);
    else wr<SZ>(h, addr, v);
}

} // namespace cpu68k
