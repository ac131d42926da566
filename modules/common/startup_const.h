// A constant built when the program starts or at its first use (a table computed by code, a
// processor check) sits in writable memory like mutable state does. MODULES_STARTUP_CONST(name)
// gives such a const object a section of its own, which the test layout_module_state takes for
// a constant; any other writable object of a module library fails that test. The name and the
// line keep each object's section apart from the others of its file. GCC drops the section of a
// static inside a function template: such a table goes in a plain function.
#pragma once

#define MODULES_STARTUP_CONST_TEXT(x) #x
#define MODULES_STARTUP_CONST_LINE(x) MODULES_STARTUP_CONST_TEXT(x)
#define MODULES_STARTUP_CONST(name)                                                                                    \
    [[gnu::section(".data.startup_const." #name "." MODULES_STARTUP_CONST_LINE(__LINE__))]]
