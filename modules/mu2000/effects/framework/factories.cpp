/*
 * Builds effect instances by index and manages six banks of 32 owning pointers. Creation walks the
 * indices once and fills the same slot in each bank, so a slot number means the same effect in the
 * five non-system banks, while each bank owns its own instance and signal state. Indices without
 * an effect leave null slots, which users of a bank have to expect. Teardown follows a fixed bank
 * order of its own, and a failed build goes through that same path.
 */
#include <new>

#include "modules/mu2000/effects/distortion/amp_sim2.h"
#include "modules/mu2000/effects/distortion/auto_wah.h"
#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_delay.h"
#include "modules/mu2000/effects/distortion/distortion_rotary.h"
#include "modules/mu2000/effects/distortion/lo_fi.h"
#include "modules/mu2000/effects/distortion/stereo_distortion.h"
#include "modules/mu2000/effects/distortion/talk_mod.h"
#include "modules/mu2000/effects/distortion/v_distortion.h"
#include "modules/mu2000/effects/distortion/wah_distortion_delay.h"
#include "modules/mu2000/effects/dynamics/auto_pan2.h"
#include "modules/mu2000/effects/dynamics/dyna_ring.h"
#include "modules/mu2000/effects/dynamics/isolator.h"
#include "modules/mu2000/effects/dynamics/low_reso.h"
#include "modules/mu2000/effects/dynamics/multi_comp.h"
#include "modules/mu2000/effects/dynamics/ring_mod.h"
#include "modules/mu2000/effects/dynamics/slice.h"
#include "modules/mu2000/effects/dynamics/turntable.h"
#include "modules/mu2000/effects/framework/effect_flow.h"
#include "modules/mu2000/effects/modulation/chorus3.h"
#include "modules/mu2000/effects/modulation/dyna_filter.h"
#include "modules/mu2000/effects/modulation/dyna_flanger.h"
#include "modules/mu2000/effects/modulation/dyna_phaser.h"
#include "modules/mu2000/effects/modulation/modulated_delay.h"
#include "modules/mu2000/effects/modulation/phaser.h"
#include "modules/mu2000/effects/modulation/v_flanger.h"
#include "modules/mu2000/effects/reverb/early_reflection.h"
#include "modules/mu2000/effects/reverb/variation_reverb.h"
#include "modules/mu2000/effects/rotary/dual_rotary.h"
#include "modules/mu2000/effects/rotary/pitch_shift.h"
#include "modules/mu2000/effects/rotary/rotary.h"
#include "modules/mu2000/effects/system/system_chorus.h"
#include "modules/mu2000/effects/system/system_chorus3.h"
#include "modules/mu2000/effects/system/system_detune.h"
#include "modules/mu2000/effects/system/system_phaser.h"

namespace zez2000::native_fx {

namespace {

// Ownership moves into a pointer to the base class, whose virtual destructor lets the bank delete
// any flow. No parameters are given here; they arrive later through configure_system or
// configure_effect. A flow derived from dual_build_flow reads kernels().fused during this
// construction, so a later change of the kernel set does not reach it.
template <class T> effect_owner make() { return std::make_unique<T>(); }

} // namespace

effect_owner make_system_flow(int32_t index)
{
    switch (index) {
    case 0: return make<system_chorus_flow>();
    case 1: return make<system_phaser>();
    case 2: return make<system_detune>();
    case 3: return make<system_chorus3>();
    default: return nullptr;
    }
}

effect_owner make_pitch_shift_flow() { return make<pitch_shift>(); }
effect_owner make_dual_rotary_flow() { return make<dual_rotary>(); }
effect_owner make_distortion_rotary_flow() { return make<distortion_rotary>(); }
effect_owner make_v_flanger_flow() { return make<v_flanger>(); }
effect_owner make_dyna_flanger_flow() { return make<dyna_flanger>(); }

effect_owner make_effect_flow(int32_t index)
{
    // The case number is the slot in the bank, so renumbering a case moves the effect for
    // everything that selects it by index.
    switch (index) {
    case 0: return make<modulated_delay>();
    case 1: return make<rotary>();
    case 2: return make<phaser>();
    case 3: return make<early_reflection>();
    case 4: return make<auto_wah>();
    case 5: return make<distortion>();
    case 6: return make<variation_reverb>();
    // The separately exported makers are reused here, so a flow made alone and one made for a bank
    // have the same concrete type.
    case 7: return make_pitch_shift_flow();
    case 9: return make_dual_rotary_flow();
    case 10: return make<talk_mod>();
    case 11: return make<lo_fi>();
    case 13: return make<wah_distortion_delay>();
    case 14: return make<distortion_delay>();
    case 15: return make<v_distortion>();
    case 16: return make<stereo_distortion>();
    case 17: return make_distortion_rotary_flow();
    case 18: return make<chorus3>();
    case 19: return make<amp_sim2>();
    case 20: return make_v_flanger_flow();
    case 21: return make<multi_comp>();
    case 22: return make_dyna_flanger_flow();
    case 23: return make<dyna_phaser>();
    case 24: return make<dyna_filter>();
    case 25: return make<dyna_ring>();
    case 26: return make<auto_pan2>();
    case 27: return make<low_reso>();
    case 28: return make<isolator>();
    case 29: return make<slice>();
    case 30: return make<ring_mod>();
    case 31: return make<turntable>();
    default: return nullptr;
    }
}

void destroy_effect_bank(effect_bank &bank)
{
    // reset() leaves the entry null, so destroying a bank twice, or one only partly filled,
    // deletes nothing twice.
    for (int j = 31; j >= 0; --j)
        bank[j].reset();
}

void destroy_effect_banks(effect_banks &banks, void (*between)(void *), void *context)
{
    destroy_effect_bank(banks.variation);
    destroy_effect_bank(banks.insertion1);
    destroy_effect_bank(banks.system);
    // The first three banks are already gone at this point, but insertions 2 to 4 still exist.
    // Their destructors must therefore not touch aux memory that the callback has released.
    if (between)
        between(context);
    destroy_effect_bank(banks.insertion4);
    destroy_effect_bank(banks.insertion3);
    destroy_effect_bank(banks.insertion2);
}

void create_effect_banks(effect_banks &banks)
{
    try {
        // A full run makes 4 system flows and 30 flows for each of the other five banks, 154 in
        // all. System slots 4 to 31 stay null.
        for (int32_t j = 0; j < 32; ++j) {
            banks.system[j] = make_system_flow(j);
            banks.insertion1[j] = make_effect_flow(j);
            banks.variation[j] = make_effect_flow(j);
            banks.insertion2[j] = make_effect_flow(j);
            banks.insertion3[j] = make_effect_flow(j);
            banks.insertion4[j] = make_effect_flow(j);
        }
    } catch (...) {
        // If insertion2[5] fails, for example, slots 0 to 4 are complete and slot 5 is filled only
        // up to the variation bank; the null entries are skipped. No callback is passed, so aux
        // memory is left to the caller, which gets back six empty banks and the original
        // exception.
        destroy_effect_banks(banks);
        throw;
    }
}

} // namespace zez2000::native_fx
