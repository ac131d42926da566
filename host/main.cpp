/*
 * Prints one fixed line and exits with status 0, ignoring its arguments.
 */
#include <cstdio>

int main(int, char **)
{
    std::puts("Vonta: the machine is not built yet");
    return 0;
}
