/*
 * Builds one shared HeldKeys on x68k_key at first use.
 */
#include "host/input/held_keys.h"
#include "machine/x68k.h"

namespace input {

HeldKeys &host_keys()
{
    static HeldKeys keys(&x68k_key);
    return keys;
}

} // namespace input
