// Written by gen_descriptors.py from tables/*.txt; edit those, not this file.

#include "modules/sc88pro/insertion/framework/insertion_descriptor.h"

namespace gs88 {

namespace insertion_types {
namespace type_0000_Thru {
// Every effect names its object plain descriptor, so the enclosing namespace is what keeps the 65
// symbols apart. The extern matters because a const object at namespace scope otherwise has
// internal linkage: with it, this line is only a declaration that the linker resolves to a
// definition in another source file. If that definition is lost or its namespace is renamed, the
// compile still passes and the link fails.
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0100_Stereo_EQ {
// The four digits after type_ are the two bytes shown beside the table entry, high byte first:
// type_0100 is listed as 01/00. The rest of the name only makes it readable, but it is part of the
// linked symbol, so both halves have to match the definition exactly.
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0101_Spectrum {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0102_Enhancer {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0103_Humanizer {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0110_Overdrive {
// The numbers are sparse. After 0103 comes 0110, yet the table holds no filler for the gap:
// Humanizer sits at position 4 and this entry at position 5. A position therefore can't be
// computed from the two bytes; it has to be found through the table.
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0111_Distortion {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0120_Phaser {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0121_Auto_Wah {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0122_Rotary {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0123_StereoFlanger {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0124_Step_Flanger {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0125_Tremolo {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0126_Auto_Pan {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0130_Compressor {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0131_Limiter {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0140_Hexa_Chorus {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0141_TremoloChorus {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0142_Stereo_Chorus {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0143_Space_D {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0144_3D_Chorus {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0150_Stereo_Delay {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0151_Mod_Delay {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0152_3_Tap_Delay {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0153_4_Tap_Delay {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0154_Tm_Ctrl_Delay {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0155_Reverb {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0156_Gate_Reverb {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0157_3D_Delay {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0160_2PitchShifter {
// The effect's own label starts with a digit here, which C++ does not allow at the start of an
// identifier. The type_ prefix makes the name legal.
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0161_Fb_P_Shifter {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0170_3D_Auto {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0171_3D_Manual {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0172_Lo_Fi_1 {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0173_Lo_Fi_2 {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0200_OD_Chorus {
// First entry with high byte 02, at position 35. The low byte starts again from 00, so the low
// byte alone does not identify a type: 00/00, 01/00, 02/00 and 03/00 are four different entries.
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0201_OD_Flanger {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0202_OD_Delay {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0203_DS_Chorus {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0204_DS_Flanger {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0205_DS_Delay {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0206_EH_Chorus {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0207_EH_Flanger {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0208_EH_Delay {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0209_Cho_Delay {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_020a_FL_Delay {
// The digits are hexadecimal and written in lower case in the namespace, so 020a here is the 02/0A
// of the table comment, directly after 02/09 and before 02/0B.
extern const InsertionTypeDescriptor descriptor;
}
namespace type_020b_Cho_Flanger {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0300_Rotary_Multi {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0400_GTR_Multi_1 {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0401_GTR_Multi_2 {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0402_GTR_Multi_3 {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0403_CleanGtMulti1 {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0404_CleanGtMulti2 {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0405_Bass_Multi {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0406_Rhodes_Multi {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_0500_KeyboardMulti {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_1100_Cho_Delay {
// The label Cho_Delay is used twice, by 0209 and by 1100, and FL_Delay and Cho_Flanger repeat in
// the same way. Only the digits separate the namespaces, so a search by label finds two different
// descriptors. The numbering also jumps here from 05/00 to 11/00 while the positions run on from
// 55 to 56.
extern const InsertionTypeDescriptor descriptor;
}
namespace type_1101_FL_Delay {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_1102_Cho_Flanger {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_1103_OD1_OD2 {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_1104_OD_Rotary {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_1105_OD_Phaser {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_1106_OD_AutoWah {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_1107_PH_Rotary {
extern const InsertionTypeDescriptor descriptor;
}
namespace type_1108_PH_AutoWah {
// Last entry, at position 64, which gives the count of 65 used below.
extern const InsertionTypeDescriptor descriptor;
}
} // namespace insertion_types

namespace {

// Pointers to the descriptors in ascending order of the two-byte number; the remark after each
// entry gives its position and then that number in hex. Addresses of objects with static storage
// are constant expressions, so the array can be constexpr and is filled before any run-time
// initialization. That covers the pointers only and says nothing about when the descriptors they
// point to are initialized. Inserting an entry in the middle moves every later position up by one.
constexpr const InsertionTypeDescriptor *kTable[] = {
    &insertion_types::type_0000_Thru::descriptor, // 0 00/00
    &insertion_types::type_0100_Stereo_EQ::descriptor, // 1 01/00
    &insertion_types::type_0101_Spectrum::descriptor, // 2 01/01
    &insertion_types::type_0102_Enhancer::descriptor, // 3 01/02
    &insertion_types::type_0103_Humanizer::descriptor, // 4 01/03
    &insertion_types::type_0110_Overdrive::descriptor, // 5 01/10
    &insertion_types::type_0111_Distortion::descriptor, // 6 01/11
    &insertion_types::type_0120_Phaser::descriptor, // 7 01/20
    &insertion_types::type_0121_Auto_Wah::descriptor, // 8 01/21
    &insertion_types::type_0122_Rotary::descriptor, // 9 01/22
    &insertion_types::type_0123_StereoFlanger::descriptor, // 10 01/23
    &insertion_types::type_0124_Step_Flanger::descriptor, // 11 01/24
    &insertion_types::type_0125_Tremolo::descriptor, // 12 01/25
    &insertion_types::type_0126_Auto_Pan::descriptor, // 13 01/26
    &insertion_types::type_0130_Compressor::descriptor, // 14 01/30
    &insertion_types::type_0131_Limiter::descriptor, // 15 01/31
    &insertion_types::type_0140_Hexa_Chorus::descriptor, // 16 01/40
    &insertion_types::type_0141_TremoloChorus::descriptor, // 17 01/41
    &insertion_types::type_0142_Stereo_Chorus::descriptor, // 18 01/42
    &insertion_types::type_0143_Space_D::descriptor, // 19 01/43
    &insertion_types::type_0144_3D_Chorus::descriptor, // 20 01/44
    &insertion_types::type_0150_Stereo_Delay::descriptor, // 21 01/50
    &insertion_types::type_0151_Mod_Delay::descriptor, // 22 01/51
    &insertion_types::type_0152_3_Tap_Delay::descriptor, // 23 01/52
    &insertion_types::type_0153_4_Tap_Delay::descriptor, // 24 01/53
    &insertion_types::type_0154_Tm_Ctrl_Delay::descriptor, // 25 01/54
    &insertion_types::type_0155_Reverb::descriptor, // 26 01/55
    &insertion_types::type_0156_Gate_Reverb::descriptor, // 27 01/56
    &insertion_types::type_0157_3D_Delay::descriptor, // 28 01/57
    &insertion_types::type_0160_2PitchShifter::descriptor, // 29 01/60
    &insertion_types::type_0161_Fb_P_Shifter::descriptor, // 30 01/61
    &insertion_types::type_0170_3D_Auto::descriptor, // 31 01/70
    &insertion_types::type_0171_3D_Manual::descriptor, // 32 01/71
    &insertion_types::type_0172_Lo_Fi_1::descriptor, // 33 01/72
    &insertion_types::type_0173_Lo_Fi_2::descriptor, // 34 01/73
    &insertion_types::type_0200_OD_Chorus::descriptor, // 35 02/00
    &insertion_types::type_0201_OD_Flanger::descriptor, // 36 02/01
    &insertion_types::type_0202_OD_Delay::descriptor, // 37 02/02
    &insertion_types::type_0203_DS_Chorus::descriptor, // 38 02/03
    &insertion_types::type_0204_DS_Flanger::descriptor, // 39 02/04
    &insertion_types::type_0205_DS_Delay::descriptor, // 40 02/05
    &insertion_types::type_0206_EH_Chorus::descriptor, // 41 02/06
    &insertion_types::type_0207_EH_Flanger::descriptor, // 42 02/07
    &insertion_types::type_0208_EH_Delay::descriptor, // 43 02/08
    &insertion_types::type_0209_Cho_Delay::descriptor, // 44 02/09
    &insertion_types::type_020a_FL_Delay::descriptor, // 45 02/0A
    &insertion_types::type_020b_Cho_Flanger::descriptor, // 46 02/0B
    &insertion_types::type_0300_Rotary_Multi::descriptor, // 47 03/00
    &insertion_types::type_0400_GTR_Multi_1::descriptor, // 48 04/00
    &insertion_types::type_0401_GTR_Multi_2::descriptor, // 49 04/01
    &insertion_types::type_0402_GTR_Multi_3::descriptor, // 50 04/02
    &insertion_types::type_0403_CleanGtMulti1::descriptor, // 51 04/03
    &insertion_types::type_0404_CleanGtMulti2::descriptor, // 52 04/04
    &insertion_types::type_0405_Bass_Multi::descriptor, // 53 04/05
    &insertion_types::type_0406_Rhodes_Multi::descriptor, // 54 04/06
    &insertion_types::type_0500_KeyboardMulti::descriptor, // 55 05/00
    &insertion_types::type_1100_Cho_Delay::descriptor, // 56 11/00
    &insertion_types::type_1101_FL_Delay::descriptor, // 57 11/01
    &insertion_types::type_1102_Cho_Flanger::descriptor, // 58 11/02
    &insertion_types::type_1103_OD1_OD2::descriptor, // 59 11/03
    &insertion_types::type_1104_OD_Rotary::descriptor, // 60 11/04
    &insertion_types::type_1105_OD_Phaser::descriptor, // 61 11/05
    &insertion_types::type_1106_OD_AutoWah::descriptor, // 62 11/06
    &insertion_types::type_1107_PH_Rotary::descriptor, // 63 11/07
    &insertion_types::type_1108_PH_AutoWah::descriptor, // 64 11/08
};
// Stops the build when the number of entries and the literal 65 disagree. The array's size divided
// by the size of one pointer is its length, for example 520 / 8 = 65 with 8-byte pointers. The
// same literal is repeated in insertionTypeTable(), so both have to change together with the list.
static_assert(sizeof kTable / sizeof kTable[0] == 65);

} // namespace

// Written as a plain number and not computed from kTable, and no assertion ties it to the list, so
// adding or dropping a descriptor leaves it stale without a compile error. Being const at
// namespace scope, it can be linked from other files only if an earlier extern declaration of it
// is in view.
const size_t kInsertionCoefficientTotal = 8065;
// Same conditions as the total above: a literal that has to be regenerated together with the
// descriptors.
const size_t kInsertionDelayPositionTotal = 370;

// The way out for kTable, whose unnamed namespace keeps other files from naming it. The array has
// static storage, so it stays valid for the whole run and the caller has nothing to free. Valid
// positions are 0 to 64; the count passed here is the figure the assertion above checks.
InsertionTypeTable insertionTypeTable() { return {kTable, 65}; }

} // namespace gs88
