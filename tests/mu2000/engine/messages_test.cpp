// XG parameters and defaults, universal and GS messages, device numbers, bulk checksums and
// the panel hook's parameter sizes.
#include <gtest/gtest.h>

#include "tests/mu2000/fixture.h"

using mu2000_test::Engine;
using zez2000::native_engine;

namespace {

uint8_t part_byte(native_engine &e, int p, int i) { return e.part(p)[i]; }

// Makes the panel events readable: {kind, b1} of each new event.
std::vector<std::pair<int, int>> drain_events(native_engine &e)
{
    std::vector<std::pair<int, int>> v;
    while (e.panel_event_read != e.panel_event_write) {
        v.push_back({e.panel_events[e.panel_event_read][0], e.panel_events[e.panel_event_read][1]});
        e.panel_event_read = (e.panel_event_read + 1) % 64;
    }
    return v;
}

uint8_t checksum(std::initializer_list<uint8_t> bytes)
{
    int sum = 0;
    for (uint8_t b : bytes)
        sum += b;
    return uint8_t((128 - sum % 128) % 128);
}

} // namespace

TEST(Mu2000Xg, DefaultsAfterLoad)
{
    Engine e;
    for (int p : {0, 1, 15, 16, 63}) {
        EXPECT_EQ(part_byte(*e, p, 0x0B), 0x64) << p;
        EXPECT_EQ(part_byte(*e, p, 0x0E), 0x40);
        EXPECT_EQ(part_byte(*e, p, 0x13), 0x28);
        EXPECT_EQ(part_byte(*e, p, 0x11), 0x7F);
        EXPECT_EQ(part_byte(*e, p, 0x23), 0x42); // bend +2
        EXPECT_EQ(part_byte(*e, p, 0x04), p);
        EXPECT_EQ(part_byte(*e, p, 0x07), 0);
        EXPECT_EQ(part_byte(*e, p, zez2000::kPartLevel), 101);
    }
    const int modes[4] = {2, 4, 1, 1};
    for (int i = 0; i < 4; ++i) {
        const int p = 9 + 16 * i;
        EXPECT_EQ(part_byte(*e, p, 0x07), modes[i]) << p;
        EXPECT_EQ(part_byte(*e, p, 0x01), 127);
        EXPECT_EQ(part_byte(*e, p, zez2000::kPartKit), 36);
        EXPECT_EQ(e->pending_bank[p][0], 127);
    }
    EXPECT_EQ(e->sys()[0x04], 127);
    EXPECT_EQ(e->sys()[zez2000::kSysXgMode], 1);
    EXPECT_EQ(e->fx()[0x00], 0x01);
    EXPECT_EQ(e->fx()[0x01], 0x00);
    EXPECT_EQ(e->fx()[0x20], 0x41);
    EXPECT_EQ(e->variation_block.type_msb, 0x05);
    for (auto &b : e->insertion_blocks)
        EXPECT_EQ(b.type_msb, 0x49);
    EXPECT_EQ(e->effects_enabled, 1);
}

TEST(Mu2000Xg, ResetsRestoreTheDefaults)
{
    struct test_case {
        const char *name;
        std::vector<uint8_t> message;
    };
    const std::vector<test_case> cases = {
        {"XG System On", {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00}},
        {"All Parameter Reset", {0x43, 0x10, 0x4C, 0x00, 0x00, 0x7F, 0x00}},
        {"GM System On", {0x7E, 0x7F, 0x09, 0x01}},
        {"GM System Off", {0x7E, 0x7F, 0x09, 0x02}},
        {"GM2 System On", {0x7E, 0x7F, 0x09, 0x03}},
    };
    Engine e;
    for (const test_case &c : cases) {
        e.handle({0x43, 0x10, 0x4C, 0x08, 0x02, 0x0B, 0x10}); // part 3 volume
        e.handle({0x43, 0x10, 0x4C, 0x00, 0x00, 0x04, 0x20}); // master volume
        ASSERT_EQ(part_byte(*e, 2, 0x0B), 0x10);
        const uint32_t before = e->reset_count;
        e->panel_hook_flag = 0;
        e->handle_sysex(c.message.data(), int(c.message.size()));
        EXPECT_EQ(e->reset_count, before + 1) << c.name;
        EXPECT_EQ(part_byte(*e, 2, 0x0B), 0x64) << c.name;
        EXPECT_EQ(e->sys()[0x04], 127) << c.name;
    }
    // GM System On leaves NRPN and bank select off; GM2 selects reverb type 01 07.
    e.handle({0x7E, 0x7F, 0x09, 0x01});
    EXPECT_EQ(part_byte(*e, 0, 0x37), 0);
    EXPECT_EQ(part_byte(*e, 0, zez2000::kPartRxBank), 0);
    e.handle({0x7E, 0x7F, 0x09, 0x03});
    EXPECT_EQ(e->fx()[0x01], 0x07);
    // Without the receive switch an external XG System On or GM message does nothing.
    e->rx_gm_on = 0;
    const uint32_t before = e->reset_count;
    e.handle({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00});
    e.handle({0x7E, 0x7F, 0x09, 0x01});
    EXPECT_EQ(e->reset_count, before);
    e.handle({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7F, 0x00});
    EXPECT_EQ(e->reset_count, before + 1);
}

TEST(Mu2000Xg, UniversalMasterVolume)
{
    Engine e;
    e.handle({0x7F, 0x7F, 0x04, 0x01, 0x00, 0x40});
    EXPECT_EQ(e->sys()[0x04], 0x40);
    // L = max((101 x 65) >> 7, 1) with the part's own level 101.
    EXPECT_EQ(part_byte(*e, 0, zez2000::kPartLevel), (101 * 65) >> 7);
}

TEST(Mu2000Xg, DrumSetupReset)
{
    Engine e;
    e.handle({0x43, 0x10, 0x4C, 0x30, 40, 0x00, 0x30}); // setup 1, note 40, pitch coarse
    EXPECT_EQ(e->drum_note(0, 40)[0], 0x30);
    e.handle({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7D, 0x05}); // no such setup
    EXPECT_EQ(e->drum_note(0, 40)[0], 0x30);
    e.handle({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7D, 0x00});
    EXPECT_EQ(e->drum_note(0, 40)[0], 64);
}

TEST(Mu2000Xg, DeviceNumber)
{
    Engine e;
    auto volume = [&](uint8_t second, uint8_t v) { e.handle({0x43, second, 0x4C, 0x08, 0x00, 0x0B, v}); };
    volume(0x1F, 0x11); // device 16 takes every device number
    EXPECT_EQ(part_byte(*e, 0, 0x0B), 0x11);
    e->device_number = 3;
    volume(0x13, 0x22);
    EXPECT_EQ(part_byte(*e, 0, 0x0B), 0x22);
    volume(0x12, 0x33);
    EXPECT_EQ(part_byte(*e, 0, 0x0B), 0x22);
    // A bulk dump for device 3: one byte of part 1's volume.
    const uint8_t sum = checksum({0x00, 0x01, 0x08, 0x00, 0x0B, 0x44});
    e.handle({0x43, 0x03, 0x4C, 0x00, 0x01, 0x08, 0x00, 0x0B, 0x44, sum});
    EXPECT_EQ(part_byte(*e, 0, 0x0B), 0x44);
}

TEST(Mu2000Xg, BulkChecksums)
{
    Engine e;
    drain_events(*e);
    const uint8_t right = checksum({0x00, 0x01, 0x08, 0x00, 0x0E, 0x30});
    e.handle({0x43, 0x00, 0x4C, 0x00, 0x01, 0x08, 0x00, 0x0E, 0x30, right});
    auto events = drain_events(*e);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], std::make_pair(3, 0x4C));
    // A wrong checksum is reported with the right one, and the data is used anyway.
    e.handle({0x43, 0x00, 0x4C, 0x00, 0x01, 0x08, 0x00, 0x0E, 0x31, 0x00});
    events = drain_events(*e);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, 2);
    EXPECT_EQ(events[0].second, checksum({0x00, 0x01, 0x08, 0x00, 0x0E, 0x31}));
    EXPECT_EQ(part_byte(*e, 0, 0x0E), 0x31);
}

TEST(Mu2000Xg, ParameterSizesOfTheAddressMap)
{
    struct test_case {
        int h, m, l, size;
    };
    const test_case cases[] = {
        {0x00, 0x00, 0x00, 4}, {0x00, 0x00, 0x02, -1}, {0x00, 0x00, 0x04, 1}, {0x00, 0x00, 0x06, 0},
        {0x02, 0x01, 0x00, 2}, {0x02, 0x01, 0x01, -1}, {0x02, 0x01, 0x42, 2}, {0x02, 0x01, 0x43, -1},
        {0x02, 0x01, 0x56, 1}, {0x02, 0x40, 0x01, 1},  {0x03, 0x00, 0x00, 2}, {0x03, 0x01, 0x01, -1},
        {0x03, 0x02, 0x30, 0}, {0x03, 0x02, 0x0C, 1},  {0x08, 0x05, 0x09, 2}, {0x08, 0x05, 0x0A, -1},
        {0x08, 0x3F, 0x0B, 1}, {0x08, 0x40, 0x0B, 0},  {0x0A, 0x00, 0x20, 1}, {0x10, 0x00, 0x11, 1},
        {0x31, 0x24, 0x00, 1}, {0x20, 0x00, 0x00, 0},
    };
    for (const test_case &c : cases)
        EXPECT_EQ(zez2000::xg_parameter_size(c.h, c.m, c.l), c.size) << c.h << " " << c.m << " " << c.l;

    // Two data bytes for a one-byte parameter: the refusal event, and only the first is kept.
    Engine e;
    drain_events(*e);
    e.handle({0x43, 0x10, 0x4C, 0x00, 0x00, 0x04, 0x7F, 0x00});
    EXPECT_EQ(e->sys()[0x04], 0x7F);
    EXPECT_EQ(e->sys()[0x05], 0);
    auto events = drain_events(*e);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].first, 0);
}

TEST(Mu2000Xg, PartParameterFollowUps)
{
    Engine e;
    // A detune MSB alone is not kept; with its LSB both are.
    e.handle({0x43, 0x10, 0x4C, 0x08, 0x00, 0x09, 0x40});
    EXPECT_EQ(part_byte(*e, 0, 0x09), 0x08);
    e->internal_message = 1; // the panel hook would cut the pair to the parameter's size
    e.handle({0x43, 0x10, 0x4C, 0x08, 0x00, 0x09, 0x04, 0x00});
    e->internal_message = 0;
    EXPECT_EQ(part_byte(*e, 0, 0x09), 0x04);
    EXPECT_EQ(part_byte(*e, 0, 0x0A), 0x00);
    // Part mode 1 on a drum part that is already 1 keeps its voices; back to 0 silences it
    // and clears its bank MSB.
    e.render(100);
    e.midi({0x99 + 32, 36, 100}); // channel 10 of port A is part 9 (mode 2); use part 41 via port C
    e.handle({0x43, 0x10, 0x4C, 0x08, 41, 0x07, 0x01});
    EXPECT_EQ(part_byte(*e, 41, 0x07), 1);
    e.handle({0x43, 0x10, 0x4C, 0x08, 41, 0x07, 0x00});
    EXPECT_EQ(part_byte(*e, 41, 0x07), 0);
    EXPECT_EQ(part_byte(*e, 41, 0x01), 0);
    EXPECT_EQ(e->pending_bank[41][0], 0);
    // Note shift is limited to 40..88.
    e.handle({0x43, 0x10, 0x4C, 0x08, 0x00, 0x08, 0x7F});
    EXPECT_EQ(part_byte(*e, 0, 0x08), 88);
}

TEST(Mu2000Xg, EffectStores)
{
    Engine e;
    // A reverb type rewritten with its present value updates nothing.
    const uint64_t updates = e->effect_updates;
    e.handle({0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0x00});
    e.handle({0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x01, 0x00});
    EXPECT_EQ(e->effect_updates, updates);
    e.handle({0x43, 0x10, 0x4C, 0x02, 0x01, 0x00, 0x02, 0x00});
    EXPECT_EQ(e->effect_updates, updates + 1);
    // A variation parameter LSB alone is ignored; MSB and LSB together set it.
    const uint16_t p1 = e->variation_block.rec.params[0];
    e.handle({0x43, 0x10, 0x4C, 0x02, 0x01, 0x43, 0x05});
    EXPECT_EQ(e->variation_block.rec.params[0], p1);
    e->internal_message = 1;
    e.handle({0x43, 0x10, 0x4C, 0x02, 0x01, 0x42, 0x01, 0x05});
    e->internal_message = 0;
    EXPECT_EQ(e->variation_block.rec.params[0], 133);
    // EQ gains are limited to 52..76 and Q values raised to 1.
    e.handle({0x43, 0x10, 0x4C, 0x02, 0x40, 0x01, 0x00});
    e.handle({0x43, 0x10, 0x4C, 0x02, 0x40, 0x03, 0x00});
    EXPECT_EQ(e->eq()[0x01], 52);
    EXPECT_EQ(e->eq()[0x03], 1);
}

TEST(Mu2000Gs, DataSetsOfTheExamples)
{
    Engine e;
    auto gs = [&](std::initializer_list<uint8_t> address_and_data) {
        std::vector<uint8_t> m = {0x41, 0x10, 0x42, 0x12};
        int sum = 0;
        for (uint8_t b : address_and_data) {
            m.push_back(b);
            sum += b;
        }
        m.push_back(uint8_t((128 - sum % 128) % 128));
        e->panel_hook_flag = 0;
        e->handle_sysex(m.data(), int(m.size()));
        return m.back();
    };
    // In XG mode a GS part message changes nothing.
    gs({0x40, 0x11, 0x02, 0x10});
    EXPECT_EQ(part_byte(*e, 0, 0x04), 0);
    // The GS reset switches to GS mode from XG mode; its checksum is 41.
    EXPECT_EQ(gs({0x40, 0x00, 0x7F, 0x00}), 0x41);
    EXPECT_EQ(e->sys()[zez2000::kSysXgMode], 0);
    EXPECT_EQ(part_byte(*e, 9, zez2000::kPartKit), 37);
    EXPECT_EQ(gs({0x40, 0x10, 0x15, 0x02}), 0x19);
    EXPECT_EQ(part_byte(*e, 9, 0x07), 3);
    EXPECT_EQ(gs({0x40, 0x11, 0x02, 0x10}), 0x1D);
    EXPECT_EQ(part_byte(*e, 0, 0x04), 127);
    EXPECT_EQ(gs({0x40, 0x01, 0x3D, 0x30}), 0x52);
    EXPECT_EQ(e->chorus_cache[0], 127);
    EXPECT_EQ(gs({0x40, 0x20, 0x00, 0x7F}), 0x21);
    EXPECT_EQ(part_byte(*e, 9, 0x1D), 88);
    // A program change on a GS drum part to program 12 selects kit 37.
    e.render(100);
    e.midi({0xC9, 12});
    e.render(200);
    EXPECT_EQ(part_byte(*e, 9, zez2000::kPartKit), 37);
}

TEST(Mu2000Reset, DelaysHoldAndDrumSetupParts)
{
    Engine e;
    // The load's reset counts as the first.
    e.handle({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00});
    EXPECT_EQ(e->reset_delay, 0);
    EXPECT_EQ(e->reset_hold, 0);
    e.handle({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00});
    EXPECT_EQ(e->reset_delay, 9520 - 8526);
    EXPECT_EQ(e->reset_hold, 1);

    Engine g;
    g.handle({0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00});
    g.handle({0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41});
    EXPECT_EQ(g->reset_delay, 9520 - 8915);

    // Bank MSB 127 on part 0: drum setup 1 is taken by part 9, so part 0 gets setup 2.
    Engine d;
    d.render(100);
    d.midi({0xB0, 0x00, 0x7F, 0xC0, 0x00});
    d.render(200);
    EXPECT_EQ(part_byte(*d, 0, 0x07), 3);
    EXPECT_EQ(d->auto_drum[0], 1);
    // MSB 16 with LSB 1 in XG mode gives no voice.
    d.midi({0xB1, 0x00, 0x10, 0xB1, 0x20, 0x01, 0xC1, 0x00});
    d.render(200);
    EXPECT_EQ(d->voice_offset(1), 0);
}

TEST(Mu2000FourPart, SetupNameVolumeAndDroppedXg)
{
    Engine e;
    e->four_part = 1;
    e.handle({0x43, 0x10, 0x59, 0x0B, 0x00, 0x00, 0x41, 0x42, 0x43});
    EXPECT_EQ(e->edit_buffer[144], 'A');
    EXPECT_EQ(e->edit_buffer[145], 'B');
    EXPECT_EQ(e->edit_buffer[146], 'C');
    // External XG messages are dropped in four-part mode.
    e.handle({0x43, 0x10, 0x4C, 0x08, 0x00, 0x0B, 0x11});
    EXPECT_NE(part_byte(*e, 0, 0x0B), 0x11);
    // A four-part volume of 0 sends volume 0 to the four layers.
    e->set_four_part_volume(0);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(part_byte(*e, k, 0x0B), 0);
}
