// Keeps the core library non-empty until the 68000 core lands.
namespace vonta_cpu_unit {}
