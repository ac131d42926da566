/*
 * Hands the text to the shared fail call and must never return.
 */
#include "modules/sc88pro/fail.h"

void sc88pro_fail_with_message(const char *text) { modules::fail(text); }
