/*
 * Maps table numbers to places in the control ROM and reads single elements from there. The
 * constant list supplies address, length and width, while the ConversionTables object supplies the
 * image, which it neither copies nor frees. A read checks the table number and index against the
 * list, then the computed address against the image size, and only then touches a byte. Each
 * failed check gives 0, so a caller cannot tell it from a stored 0.
 */
#include "modules/sc88pro/insertion/conversion/conversion_tables.h"

namespace gs88 {

namespace {

// Address in the control ROM, element count, element width.
constexpr ConversionTableDef kTables[kConversionTableCount] = {
    {0xE471A, 5, 2}, {0xE4724, 5, 2}, {0xE7962, 128, 2}, {0xE7A62, 128, 2},
    {0xE78E0, 2, 1}, {0xE78E2, 128, 1}, {0xE251E, 116, 2}, {0xE49F4, 128, 2},
    {0xE48E4, 2, 1}, {0xE48E2, 2, 1}, {0xE48E6, 2, 1}, {0xE48E8, 2, 2},
    {0xE48F2, 2, 1}, {0xE48EC, 2, 1}, {0xE48EE, 2, 2}, {0xE48F4, 128, 2},
    {0xE001C, 4, 1}, {0xE0020, 4, 1}, {0xE0010, 4, 1}, {0xE0014, 4, 1},
    {0xE0018, 4, 1}, {0xE0048, 4, 1}, {0xE004C, 4, 1}, {0xE003C, 4, 1},
    {0xE0040, 4, 1}, {0xE0044, 4, 1}, {0xE0062, 3, 2}, {0xE0068, 3, 2},
    {0xE0050, 3, 2}, {0xE0056, 3, 2}, {0xE005C, 3, 2}, {0xE0000, 4, 1},
    {0xE021E, 128, 1}, {0xE029E, 128, 1}, {0xE45AE, 4, 1}, {0xE000C, 4, 1},
    {0xE0004, 4, 1}, {0xE0008, 4, 1}, {0xE002C, 4, 1}, {0xE0024, 4, 1},
    {0xE0028, 4, 1}, {0xE0038, 4, 1}, {0xE0030, 4, 1}, {0xE0034, 4, 1},
    {0xE458E, 4, 1}, {0xE4586, 4, 1}, {0xE458A, 4, 1}, {0xE459C, 4, 1},
    {0xE4592, 4, 1}, {0xE45A0, 4, 1}, {0xE4596, 3, 2}, {0xE45A4, 4, 1},
    {0xE45A8, 3, 2}, {0xE4BF4, 128, 2}, {0xE4AF4, 128, 2}, {0xE4F24, 4, 1},
    {0xE4F28, 4, 1}, {0xE039E, 128, 1}, {0xE041E, 128, 1}, {0xE4472, 4, 1},
    {0xE4476, 128, 1}, {0xE4466, 4, 1}, {0xE446A, 4, 1}, {0xE446E, 4, 1},
    {0xE241E, 128, 2}, {0xE4432, 4, 1}, {0xE443E, 4, 1}, {0xE4436, 4, 1},
    {0xE443A, 4, 1}, {0xE444A, 4, 1}, {0xE4442, 4, 1}, {0xE4446, 4, 1},
    {0xE4456, 4, 1}, {0xE444E, 4, 1}, {0xE4452, 4, 1}, {0xE4462, 4, 1},
    {0xE445A, 4, 1}, {0xE445E, 4, 1}, {0xE089E, 128, 2}, {0xE3032, 128, 2},
    {0xE3132, 128, 2}, {0xE3232, 128, 2}, {0xE3332, 128, 2}, {0xE3432, 128, 2},
    {0xE3532, 128, 2}, {0xE3632, 128, 2}, {0xE3732, 128, 2}, {0xE3832, 128, 2},
    {0xE3932, 128, 2}, {0xE3A32, 128, 2}, {0xE3B32, 128, 2}, {0xE3C32, 128, 2},
    {0xE3D32, 128, 2}, {0xE3E32, 128, 2}, {0xE3F32, 128, 2}, {0xE4032, 128, 2},
    {0xE4132, 128, 2}, {0xE4232, 128, 2}, {0xE4332, 128, 2}, {0xE2C32, 128, 2},
    {0xE2D32, 128, 2}, {0xE2E32, 128, 2}, {0xE2F32, 128, 2}, {0xE2706, 128, 2},
    {0xE019E, 128, 1}, {0xE0070, 2, 1}, {0xE006E, 2, 1}, {0xE45C6, 5, 2},
    {0xE45D0, 5, 2}, {0xE45F8, 5, 2}, {0xE45EE, 5, 2}, {0xE45BC, 5, 2},
    {0xE45B2, 5, 2}, {0xE45E4, 5, 2}, {0xE45DA, 5, 2}, {0xE099E, 128, 2},
    {0xE4CF4, 128, 2}, {0xE4DF4, 128, 2}, {0xE4F14, 4, 2}, {0xE4F04, 4, 2},
    {0xE4EF4, 4, 2}, {0xE4F1C, 4, 2}, {0xE4F0C, 4, 2}, {0xE4EFC, 4, 2},
    {0xE4790, 10, 1}, {0xE47DE, 6, 1}, {0xE47E4, 6, 1}, {0xE472E, 9, 2},
    {0xE477C, 10, 1}, {0xE4740, 10, 1}, {0xE474A, 10, 1}, {0xE4754, 10, 1},
    {0xE475E, 10, 1}, {0xE4768, 10, 1}, {0xE4772, 10, 1}, {0xE4802, 6, 1},
    {0xE47F6, 6, 1}, {0xE47FC, 6, 1}, {0xE4814, 6, 1}, {0xE4808, 6, 1},
    {0xE480E, 6, 1}, {0xE47EA, 6, 1}, {0xE47F0, 6, 1}, {0xE4838, 6, 1},
    {0xE4786, 10, 1}, {0xE479A, 24, 2}, {0xE4820, 6, 1}, {0xE4826, 6, 1},
    {0xE482C, 6, 1}, {0xE4832, 6, 1}, {0xE481A, 6, 1}, {0xE159E, 128, 1},
    {0xE149E, 128, 1}, {0xE151E, 128, 1}, {0xE47D2, 4, 1}, {0xE47CA, 4, 2},
    {0xE47D6, 4, 2}, {0xE4862, 128, 1}, {0xE483E, 6, 1}, {0xE4844, 6, 1},
    {0xE484A, 6, 1}, {0xE4850, 6, 1}, {0xE4856, 6, 1}, {0xE485C, 6, 1},
    {0xE4556, 4, 2}, {0xE455E, 4, 2}, {0xE453E, 4, 2}, {0xE4546, 4, 2},
    {0xE454E, 4, 2}, {0xE4572, 4, 2}, {0xE457A, 4, 2}, {0xE031E, 128, 1},
    {0xE452A, 4, 2}, {0xE451A, 4, 2}, {0xE4522, 4, 2}, {0xE4532, 4, 1},
    {0xE4536, 4, 2}, {0xE4582, 4, 1}, {0xE4566, 4, 1}, {0xE456A, 4, 2},
    {0xE0A9E, 128, 2}, {0xE0C9E, 128, 1}, {0xE0B9E, 128, 2}, {0xE079E, 128, 2},
    {0xE069E, 128, 1}, {0xE2AD2, 128, 2}, {0xE007E, 2, 1}, {0xE011E, 128, 1},
    {0xE049E, 128, 1}, {0xE051E, 128, 1}, {0xE231E, 128, 2}, {0xE0F1E, 128, 2},
    {0xE0E1E, 128, 2}, {0xE0072, 12, 1}, {0xE1E1E, 128, 2}, {0xE211E, 128, 2},
    {0xE181E, 128, 2}, {0xE1B1E, 128, 2}, {0xE1C1E, 128, 2}, {0xE1F1E, 128, 2},
    {0xE161E, 128, 2}, {0xE191E, 128, 2}, {0xE1D1E, 128, 2}, {0xE201E, 128, 2},
    {0xE171E, 128, 2}, {0xE1A1E, 128, 2}, {0xE141E, 128, 1}, {0xE111E, 128, 1},
    {0xE131E, 128, 1}, {0xE101E, 128, 1}, {0xE139E, 128, 1}, {0xE109E, 128, 1},
    {0xE221E, 128, 2}, {0xE0D1E, 128, 2}, {0xE071E, 128, 1}, {0xE061E, 128, 1},
    {0xE059E, 128, 1}, {0xE009E, 128, 1}, {0xE2606, 128, 2}, {0xE0080, 6, 1},
    {0xE008C, 6, 1}, {0xE0086, 6, 1}, {0xE0092, 6, 1}, {0xE0098, 6, 1},
    {0xE4F2C, 10678, 1}, {0xE464C, 100, 2}, {0xE4714, 6, 1}, {0xE4602, 37, 2},
};

} // namespace

// Unlike the reads below, this does no range check: the number must be from 0 to
// kConversionTableCount - 1, or the access leaves the array.
const ConversionTableDef &conversionTableDef(int table) { return kTables[table]; }

// Answers from the fixed list without looking at the image, so a table can have a count while its
// elements read 0 because no image is set or it is too short.
uint32_t ConversionTables::count(int table) const {
    if (table < 0 || table >= kConversionTableCount)
        return 0;
    return kTables[table].count;
}

uint32_t ConversionTables::element(int table, int64_t index) const {
    // These tests must precede the array access below. An index equal to the count is already
    // outside: table 226 has six elements, so index 6 reads 0.
    if (table < 0 || table >= kConversionTableCount || index < 0 || index >= kTables[table].count)
        return 0;
    const ConversionTableDef &t = kTables[table];
    // Worked out in 64 bits so the sum cannot wrap. Element 4 of table 0, two bytes wide, lies at
    // 0xE471A + 8 = 0xE4722.
    const uint64_t at = uint64_t(t.address) + uint64_t(index) * t.width;
    // Adding the width makes sure the element's last byte is inside the image too: a two-byte
    // element that starts on the final byte is refused. The null test covers a default-constructed
    // object.
    if (rom_ == nullptr || at + t.width > size_)
        return 0;
    // Returning here keeps byte tables from reading the following byte, which may lie past the
    // image when the element is its last.
    if (t.width == 1)
        return rom_[at];
    // The high byte comes first, so the bytes 0x12 and 0x34 give 0x1234. The result is unsigned,
    // never negative.
    return uint32_t(rom_[at]) << 8 | rom_[at + 1];
}

} // namespace gs88
