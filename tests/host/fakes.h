// Stand-ins for the machine core, the input mappers and the sound-module host, recording
// what the host code asks of them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "machine/x68k.h"

namespace fake {

// Every core call as text, e.g. "key 30 1", in call order.
std::vector<std::string> calls();
void clearCalls();
void record(const std::string &call);

// What x68k_run_frame does (default: an empty record); set before any thread runs frames.
void setRunFrame(std::function<void(x68k_frame *)> body);
// What x68k_run_cpu does besides counting (default: nothing).
void setRunCpu(std::function<void(int)> body);
std::atomic<uint32_t> &runCpuCalls();
std::atomic<uint32_t> &runFrameCalls();
const x68k_host_ops *initOps();
void setInitResult(int result, const char *missing);

// Input mappers.
void setPadMapperMode(int mode);
// Sound-module host.
void setLastLoudTime(uint64_t us);

} // namespace fake
