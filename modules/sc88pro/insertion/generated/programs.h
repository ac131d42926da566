// Written by gen_descriptors.py from tables/*.txt; edit those, not this file.

// The create functions of the insertion programs, one per type.
#pragma once

#include "modules/sc88pro/insertion/framework/insertion_program.h"

namespace gs88::insertion_types {

namespace type_0000_Thru {
// The host's createProgram passes its own storage block and later ends the object with a direct
// destructor call, not delete. The program therefore has to be built in place in that block; one
// made with plain new would leak. The block holds one program at a time, so createProgram destroys
// the old one first.
InsertionProgram *create(void *storage);
}
namespace type_0100_Stereo_EQ {
InsertionProgram *create(void *storage);
}
namespace type_0101_Spectrum {
InsertionProgram *create(void *storage);
}
namespace type_0102_Enhancer {
InsertionProgram *create(void *storage);
}
namespace type_0103_Humanizer {
InsertionProgram *create(void *storage);
}
namespace type_0110_Overdrive {
InsertionProgram *create(void *storage);
}
namespace type_0120_Phaser {
InsertionProgram *create(void *storage);
}
namespace type_0121_Auto_Wah {
InsertionProgram *create(void *storage);
}
namespace type_0122_Rotary {
InsertionProgram *create(void *storage);
}
namespace type_0123_StereoFlanger {
InsertionProgram *create(void *storage);
}
namespace type_0124_Step_Flanger {
InsertionProgram *create(void *storage);
}
namespace type_0125_Tremolo {
InsertionProgram *create(void *storage);
}
namespace type_0130_Compressor {
InsertionProgram *create(void *storage);
}
namespace type_0131_Limiter {
InsertionProgram *create(void *storage);
}
namespace type_0140_Hexa_Chorus {
InsertionProgram *create(void *storage);
}
namespace type_0141_TremoloChorus {
InsertionProgram *create(void *storage);
}
namespace type_0142_Stereo_Chorus {
InsertionProgram *create(void *storage);
}
namespace type_0143_Space_D {
InsertionProgram *create(void *storage);
}
namespace type_0144_3D_Chorus {
// This namespace is reopened in spatial_layout.h, which adds the type's coefficient and
// delay-position numbers.
InsertionProgram *create(void *storage);
}
namespace type_0150_Stereo_Delay {
InsertionProgram *create(void *storage);
}
namespace type_0151_Mod_Delay {
InsertionProgram *create(void *storage);
}
namespace type_0152_3_Tap_Delay {
InsertionProgram *create(void *storage);
}
namespace type_0153_4_Tap_Delay {
InsertionProgram *create(void *storage);
}
namespace type_0154_Tm_Ctrl_Delay {
InsertionProgram *create(void *storage);
}
namespace type_0155_Reverb {
InsertionProgram *create(void *storage);
}
namespace type_0156_Gate_Reverb {
InsertionProgram *create(void *storage);
}
namespace type_0157_3D_Delay {
InsertionProgram *create(void *storage);
}
namespace type_0160_2PitchShifter {
InsertionProgram *create(void *storage);
}
namespace type_0161_Fb_P_Shifter {
InsertionProgram *create(void *storage);
}
namespace type_0170_3D_Auto {
InsertionProgram *create(void *storage);
}
namespace type_0172_Lo_Fi_1 {
// No namespace here carries the number 0171. When the type table has no entry for a requested
// number, selectType falls back to entry 0 instead of failing.
InsertionProgram *create(void *storage);
}
namespace type_0173_Lo_Fi_2 {
InsertionProgram *create(void *storage);
}
namespace type_0200_OD_Chorus {
InsertionProgram *create(void *storage);
}
namespace type_0202_OD_Delay {
InsertionProgram *create(void *storage);
}
namespace type_0206_EH_Chorus {
InsertionProgram *create(void *storage);
}
namespace type_0208_EH_Delay {
InsertionProgram *create(void *storage);
}
namespace type_0209_Cho_Delay {
InsertionProgram *create(void *storage);
}
namespace type_020b_Cho_Flanger {
// The digits in these names are hexadecimal, as the 0b here shows.
InsertionProgram *create(void *storage);
}
namespace type_0300_Rotary_Multi {
// selectType rewrites the pair 0x02, 0x0C to 0x03, 0x00, the number in this name, before it
// searches the table. Both requests thus end at the same entry, and no 020c namespace is needed.
InsertionProgram *create(void *storage);
}
namespace type_0400_GTR_Multi_1 {
InsertionProgram *create(void *storage);
}
namespace type_0401_GTR_Multi_2 {
InsertionProgram *create(void *storage);
}
namespace type_0402_GTR_Multi_3 {
InsertionProgram *create(void *storage);
}
namespace type_0403_CleanGtMulti1 {
InsertionProgram *create(void *storage);
}
namespace type_0404_CleanGtMulti2 {
InsertionProgram *create(void *storage);
}
namespace type_0405_Bass_Multi {
InsertionProgram *create(void *storage);
}
namespace type_0406_Rhodes_Multi {
InsertionProgram *create(void *storage);
}
namespace type_0500_KeyboardMulti {
InsertionProgram *create(void *storage);
}
namespace type_1100_Cho_Delay {
// Cho_Delay also occurs as 0209, and Cho_Flanger as both 020b and 1102. The number in the
// namespace keeps them apart: each create has the same signature, so without it these would
// declare one and the same function.
InsertionProgram *create(void *storage);
}
namespace type_1102_Cho_Flanger {
InsertionProgram *create(void *storage);
}
namespace type_1103_OD1_OD2 {
InsertionProgram *create(void *storage);
}
namespace type_1104_OD_Rotary {
InsertionProgram *create(void *storage);
}
namespace type_1105_OD_Phaser {
InsertionProgram *create(void *storage);
}
namespace type_1106_OD_AutoWah {
InsertionProgram *create(void *storage);
}
namespace type_1107_PH_Rotary {
InsertionProgram *create(void *storage);
}
namespace type_1108_PH_AutoWah {
InsertionProgram *create(void *storage);
}

} // namespace gs88::insertion_types
