// C-linkage facade of the 68000 core: the operations the machine drives it with.
// The memory and acknowledge callbacks are supplied by the program that links the core.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    M68K_CPU_TYPE_68000 = 1,
};

// Interrupt-acknowledge results besides a vector number (0-255).
enum {
    M68K_INT_ACK_AUTOVECTOR = -1, // vector 24 + level
    M68K_INT_ACK_SPURIOUS = -2,   // vector 24
};

// Registers for m68k_get_reg / m68k_set_reg.
typedef enum {
    M68K_REG_D0 = 0, M68K_REG_D1, M68K_REG_D2, M68K_REG_D3,
    M68K_REG_D4, M68K_REG_D5, M68K_REG_D6, M68K_REG_D7,
    M68K_REG_A0, M68K_REG_A1, M68K_REG_A2, M68K_REG_A3,
    M68K_REG_A4, M68K_REG_A5, M68K_REG_A6, M68K_REG_A7, // A7 is the active stack pointer
    M68K_REG_PC,       // PC, IR and the queue read as they stand between m68k_execute calls
    M68K_REG_SR,
    M68K_REG_USP,
    M68K_REG_SSP,
    M68K_REG_IR,       // opcode of the last instruction run (between m68k_execute calls)
    M68K_REG_PREF0,    // prefetch queue, oldest first: the next opcode
    M68K_REG_PREF1,    // and the word after it
} m68k_register_t;

// Core setup.
void m68k_init(void);
void m68k_set_cpu_type(unsigned int type);        // only M68K_CPU_TYPE_68000
void m68k_pulse_reset(void);                      // reads SSP from 0 and PC from 4 through the callbacks
const char *m68k_core_name(void);

// Running. m68k_execute runs whole instructions until the budget is used (it may overshoot by
// the last instruction) or the timeslice is ended, and returns the cycles used. A stopped or
// halted CPU uses its whole budget.
int m68k_execute(int cycles);
int m68k_cycles_run(void);                        // cycles used so far in this m68k_execute
int m68k_cycles_remaining(void);                  // budget left in this m68k_execute
int m68k_instruction_cycles(void);                // cycles used when the running instruction began
void m68k_end_timeslice(void);                    // stop after the current instruction
void m68k_take_cycles(int cycles);                // the bus is taken: lower the budget, count as used

// Where the program says that reading program memory at an address has no effect beyond the
// word it returns, a branch to itself there spends the rest of the slice at once, cycle for
// cycle as if each turn ran, without the fetches. Null (the default): every turn runs.
void m68k_set_pure_fetch_callback(int (*callback)(unsigned int address));

// Interrupts. Levels 1-6 are level-sensitive against the mask; 7 is taken on a rise to 7.
void m68k_set_irq(unsigned int level);
void m68k_set_int_ack_callback(int (*callback)(int level)); // null: autovector

unsigned int m68k_get_reg(m68k_register_t reg);
void m68k_set_reg(m68k_register_t reg, unsigned int value);

// Supplied by the program. The core uses the 32-bit callbacks for long accesses (the program
// makes each as two 16-bit accesses, high word first) and the 16-bit read for instruction fetches.
// Addresses are 24-bit; the core checks word alignment itself.
unsigned int m68k_read_memory_8(unsigned int address);
unsigned int m68k_read_memory_16(unsigned int address);
unsigned int m68k_read_memory_32(unsigned int address);
void m68k_write_memory_8(unsigned int address, unsigned int value);
void m68k_write_memory_16(unsigned int address, unsigned int value);
void m68k_write_memory_32(unsigned int address, unsigned int value);

#ifdef __cplusplus
}
#endif
