// The emulation thread: starting and stopping the machine threads, one emulation step, the
// picture hand-over to the presenter and the statistics.
#pragma once

#include <cstdint>

#include "host/emu/frame_exchange.h"
#include "host/state/run_state.h"
#include "host/present/fit_display.h"
#include "host/present/presenter_frame.h"

namespace mac {

constexpr int32_t kTurboFrames = 6;
constexpr uint64_t kQuietUs = 300000;

void start();
void stop();
void emulation_thread();
void emulation_step();
int take_frame(PresenterFrame &destination);
bool turbo_active();

// The disk-turbo rule after a frame: counter, last disk frame and the turbo-active flag.
void update_turbo(RunState &run, bool disk_active, uint32_t frame, bool fd_fast, uint64_t now_us,
                  uint64_t last_loud_us);

} // namespace mac
