// The module as the host has it: loaded from its folder's files by name, MIDI bytes in as a
// stream split into calls in any way, and 48 kHz render calls of any size.
#include <gtest/gtest.h>

#include <algorithm>

#include "modules/sc88pro/midi_stream.h"
#include "modules/sc88pro/sc88pro.h"
#include "tests/sc88pro/fixtures.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The kit's files offered by their names, as a load from the folder offers them.
std::unique_ptr<modules::Module> loadedModule(std::string &message)
{
    std::unique_ptr<modules::Module> module = gs88::make_module();
    const sc88kit::RomFiles &f = sc88test::audibleFiles();
    const std::pair<const char *, const Bytes *> files[] = {{"Sample_ROM_A.bin", &f.waveA},
                                                            {"Sample_ROM_B.bin", &f.waveB},
                                                            {"Sample_ROM_C.bin", &f.waveC},
                                                            {"sc88pro_valid.bin", &f.control}};
    modules::FileReport report;
    module->begin_load();
    for (auto [name, bytes] : files) {
        report.push_back({name, bytes->size(), "", ""});
        Bytes copy = *bytes;
        module->offer_file(copy, report);
    }
    if (!module->load(modules::LoadInputs{}, report, message))
        return nullptr;
    return module;
}

std::unique_ptr<modules::Module> loadedModule()
{
    std::string message;
    return loadedModule(message);
}

TEST(Sc88proModule, FilesTakenByNameAreNotVerified)
{
    std::string message;
    std::unique_ptr<modules::Module> m = loadedModule(message);
    ASSERT_NE(m, nullptr) << message;
    EXPECT_EQ(message, "SC-88Pro ready: dumps not verified (taken by file name)");
    EXPECT_EQ(m->status(), message);
}

// 'total' frames in calls whose sizes cycle through 'sizes', each message sent before the
// frame it is timed at (a call is cut short there).
std::vector<int16_t> renderInCalls(modules::Module &m, const std::vector<int32_t> &sizes, int32_t total,
                                   const std::vector<std::pair<int32_t, Bytes>> &midi)
{
    std::vector<int16_t> out(2 * size_t(total), 0x5A5A);
    size_t next = 0, call = 0;
    for (int32_t done = 0; done < total;) {
        while (next < midi.size() && midi[next].first <= done) {
            m.midi_in(midi[next].second.data(), int32_t(midi[next].second.size()));
            ++next;
        }
        int32_t n = std::min(sizes[call++ % sizes.size()], total - done);
        if (next < midi.size())
            n = std::min(n, midi[next].first - done);
        m.render(out.data() + 2 * done, n);
        done += n;
    }
    return out;
}

// Notes on a normal and the drum part, released half-way while another starts, then the tails
// decaying into the idle runs.
TEST(Sc88proModule, AnyRenderCallSizeGivesTheBytesOfOneCall)
{
    const std::vector<std::pair<int32_t, Bytes>> midi = {{0, {0x90, 69, 100}},
                                                         {0, {0x99, 45, 110}},
                                                         {24000, {0x80, 69, 0}},
                                                         {24000, {0x90, 60, 90}},
                                                         {30001, {0x80, 60, 0}}};
    constexpr int32_t kTotal = 72000;
    auto reference = loadedModule();
    ASSERT_NE(reference, nullptr);
    const std::vector<int16_t> expected = renderInCalls(*reference, {96}, kTotal, midi);
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](int16_t s) { return s != 0; }));

    const std::vector<int32_t> sizes[] = {{1}, {2}, {3}, {7}, {13}, {480}, {1, 2, 5, 96, 13, 100, 7, 480, 4}};
    for (const std::vector<int32_t> &s : sizes) {
        SCOPED_TRACE(::testing::PrintToString(s));
        auto m = loadedModule();
        ASSERT_NE(m, nullptr);
        const std::vector<int16_t> got = renderInCalls(*m, s, kTotal, midi);
        size_t first = 0;
        while (first < got.size() && got[first] == expected[first])
            ++first;
        EXPECT_EQ(first, got.size()) << "first differing sample " << first;
    }
}

// One midi_in call and the complete messages it carries, in order.
struct Step {
    Bytes call;
    std::vector<Bytes> messages;
};

struct StreamCase {
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const StreamCase &c, std::ostream *os) { *os << c.name; }

const Bytes kGsReset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

const StreamCase kStreamCases[] = {
    {"several_messages_and_running_status",
     {{{0x90, 0x3C, 0x64, 0x40, 0x64, 0x43, 0x64}, {{0x90, 0x3C, 0x64}, {0x90, 0x40, 0x64}, {0x90, 0x43, 0x64}}},
      {{0x80, 0x3C, 0x00, 0x40, 0x00}, {{0x80, 0x3C, 0x00}, {0x80, 0x40, 0x00}}},
      // Running status carries over to the next call.
      {{0x43, 0x00}, {{0x80, 0x43, 0x00}}},
      // A note-on and its note-off (velocity 0) in one call.
      {{0x91, 0x45, 0x64, 0x45, 0x00}, {{0x91, 0x45, 0x64}, {0x91, 0x45, 0x00}}},
      {{0x91, 0x3D, 0x64, 0xB1, 0x7B, 0x00, 0xC1, 0x05, 0xE1, 0x00, 0x40, 0xD1, 0x7F, 0xA1, 0x3D, 0x7F},
       {{0x91, 0x3D, 0x64}, {0xB1, 0x7B, 0x00}, {0xC1, 0x05}, {0xE1, 0x00, 0x40}, {0xD1, 0x7F}, {0xA1, 0x3D, 0x7F}}},
      {{0xB0, 0x78, 0x00, 0xB0, 0x79, 0x00, 0xB0, 0x7B, 0x00, 0xB1, 0x78, 0x00},
       {{0xB0, 0x78, 0x00}, {0xB0, 0x79, 0x00}, {0xB0, 0x7B, 0x00}, {0xB1, 0x78, 0x00}}}}},
    {"real_time_bytes_inside_messages",
     {{{0x90, 0x3C, 0xF8, 0x64}, {{0x90, 0x3C, 0x64}}},
      {{0x90, 0x3E, 0x64, 0x40, 0x64, 0xF8, 0x43, 0x64}, {{0x90, 0x3E, 0x64}, {0x90, 0x40, 0x64}, {0x90, 0x43, 0x64}}},
      {{0xF0, 0x41, 0x10, 0xF8, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0xFE, 0x41, 0xF7}, {kGsReset}},
      {{0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}}}},
    {"exclusives_cut_short_split_and_between_messages",
     {{{0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}},
      // A status byte ends an exclusive without F7: it is dropped, the note is taken.
      {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0x90, 0x3E, 0x64}, {{0x90, 0x3E, 0x64}}},
      // An exclusive over two calls.
      {{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40}, {}},
      {{0x00, 0x7F, 0x00, 0x41, 0xF7}, {kGsReset}},
      {{0x90, 0x40, 0x64, 0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7, 0x80, 0x40, 0x00},
       {{0x90, 0x40, 0x64}, {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}, {0x80, 0x40, 0x00}}},
      // An exclusive clears the running status.
      {{0x90, 0x43, 0x64, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x45, 0x64},
       {{0x90, 0x43, 0x64}, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}},
      {{0xF7, 0xF7, 0xF0, 0xF0, 0xF7}, {}},
      {{0x90, 0x3C, 0x64}, {{0x90, 0x3C, 0x64}}}}},
    {"truncated_messages_and_system_common_bytes",
     {// A note-on cut short by the next status byte is dropped.
      {{0x90, 0x3C}, {}},
      {{0x90, 0x3E, 0x64}, {{0x90, 0x3E, 0x64}}},
      {{0x90, 0x3C}, {}},
      {{0x80, 0x3E, 0x00}, {{0x80, 0x3E, 0x00}}},
      // System common bytes clear the running status; their data bytes go with them.
      {{0x90, 0x40, 0x64}, {{0x90, 0x40, 0x64}}},
      {{0xF1, 0x01, 0xF2, 0x00, 0x00, 0xF3, 0x00, 0xF6, 0x41, 0x64, 0xF4, 0xF5, 0xF9, 0xFD, 0x90, 0x3C, 0x64},
       {{0x90, 0x3C, 0x64}}},
      {{0xF6, 0x3C, 0x00, 0x40, 0x00}, {}}}},
};

class Sc88proMidiStream : public ::testing::TestWithParam<StreamCase> {};

// The stream's calls sound as its messages sent one call each, step by step.
TEST_P(Sc88proMidiStream, TakesEveryMessageAsSeparateCallsWould)
{
    auto streamed = loadedModule();
    auto separate = loadedModule();
    ASSERT_NE(streamed, nullptr);
    ASSERT_NE(separate, nullptr);
    std::vector<int16_t> a(2 * 960), b(2 * 960);
    size_t loud = 0;
    for (const Step &step : GetParam().steps) {
        SCOPED_TRACE(::testing::PrintToString(step.call));
        EXPECT_EQ(streamed->midi_in(step.call.data(), int32_t(step.call.size())), int32_t(step.call.size()));
        for (const Bytes &message : step.messages)
            separate->midi_in(message.data(), int32_t(message.size()));
        streamed->render(a.data(), 960);
        separate->render(b.data(), 960);
        ASSERT_EQ(a, b);
        loud += size_t(std::count_if(a.begin(), a.end(), [](int16_t s) { return s != 0; }));
        modules::Counters x, y;
        streamed->counters(x);
        separate->counters(y);
        EXPECT_EQ(x.line(), y.line());
    }
    EXPECT_GT(loud, 0u);
}

// An exclusive over the bound, split into calls and with real-time bytes inside, is refused
// whole: its bytes from F0 to F7 are counted, the real-time bytes are not, and the stream goes on.
TEST(Sc88proMidiStreamBound, AnExclusiveOverTheBoundInPiecesIsCountedWhole)
{
    auto m = loadedModule();
    ASSERT_NE(m, nullptr);
    constexpr size_t kLength = gs88::MidiStream::kSysexLimit + 1;
    Bytes stream(kLength, 0x11);
    stream.front() = 0xF0;
    stream.back() = 0xF7;
    for (size_t at = 500; at < stream.size(); at += 7000)
        stream.insert(stream.begin() + long(at), 0xF8);
    for (uint8_t b : {0x90, 0x45, 0x64})
        stream.push_back(b);
    for (size_t at = 0; at < stream.size(); at += 1000) {
        const int32_t n = int32_t(std::min<size_t>(1000, stream.size() - at));
        EXPECT_EQ(m->midi_in(stream.data() + at, n), n);
    }
    std::vector<int16_t> out(2 * 960);
    m->render(out.data(), 960);
    modules::Counters counters;
    m->counters(counters);
    std::string refused, voices;
    for (const modules::Counter &c : counters.list()) {
        if (c.name == "refused")
            refused = c.value;
        if (c.name == "voices")
            voices = c.value;
    }
    EXPECT_EQ(refused, std::to_string(kLength));
    EXPECT_EQ(voices, "1");
}

INSTANTIATE_TEST_SUITE_P(Cases, Sc88proMidiStream, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<StreamCase> &info) { return std::string(info.param.name); });

} // namespace
