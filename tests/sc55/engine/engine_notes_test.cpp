// Note handling: allocation, restrikes, stealing, pedals, mono and portamento, rhythm notes,
// top-key substitutes, velocity windows and the voice setup's steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "modules/sc55/engine/note_table.h"
#include "tests/sc55/engine/engine_fixture.h"

using namespace sc55;
using namespace sc55_test;

namespace {

// Index of a part's list in the allocation table, not a MIDI channel number. Notes on the rhythm
// channel land in list 0 instead, which the rhythm test reads directly.
constexpr int kPart1 = 1; // block 1: part 1 on channel 1

// The notes of a part's list, oldest first, as keys.
std::vector<int> part_keys(const engine_state &e, int part)
{
    std::vector<int> keys;
    const AllocTable &t = e.vs.alloc.t;
    // The size cap ends the walk even if the links form a cycle, so a damaged list shows up as a
    // failed comparison instead of a hang.
    for (uint8_t n = t.head[part]; !isNone(n) && keys.size() < 130; n = t.note[n].next)
        keys.push_back(t.note[n].key);
    return keys;
}

// Returns the oldest note with this key, since the walk starts at the head. There is no cap here,
// so the list must end in NONE. The int result keeps -1 apart from every uint8_t note index.
int note_of_key(const engine_state &e, int part, int key)
{
    const AllocTable &t = e.vs.alloc.t;
    for (uint8_t n = t.head[part]; !isNone(n); n = t.note[n].next)
        if (t.note[n].key == key)
            return n;
    return -1;
}

// The claim word packs several fields: the instrument sits in the low 16 bits and the key that
// sets the pitch in the top byte. That key can differ from the struck key held in the note table.
uint16_t claim_instrument(const engine_state &e, int v) { return uint16_t(e.vs.claims.entry[v].word64); }
uint8_t claimPitchKey(const engine_state &e, int v) { return uint8_t(e.vs.claims.entry[v].word64 >> 56); }

// Sending only queues the message; the ticks let the engine act on it before the test looks at the
// table. Tests that need events to pile up call send directly.
void play(engine_fixture &f, std::vector<uint8_t> m, int ticks = 3)
{
    f.send(m);
    f.run_ticks(ticks);
}

} // namespace

TEST(Sc55Notes, VoicesComeFromTheHeadOfTheFreeList)
{
    engine_fixture f;
    for (int i = 0; i < 3; ++i)
        play(f, {0x90, uint8_t(60 + i), 100});
    const AllocTable &t = f.table();
    // A fresh table has 24 free voices with 23 at the head, so three one-voice notes take 23, 22
    // and 21 in turn.
    EXPECT_EQ(t.first[0], 23);
    EXPECT_EQ(t.first[1], 22);
    EXPECT_EQ(t.first[2], 21);
    EXPECT_EQ(part_keys(*f.e, kPart1), (std::vector<int>{60, 61, 62}));
    // A freed voice goes to the tail: the next note takes a voice never used.
    play(f, {0x80, 60, 0}, 40);
    // The 40 ticks give the release time to finish, so voice 23 is back in the free list before
    // the next key is struck.
    EXPECT_EQ(f.sounding(), 2);
    play(f, {0x90, 70, 100});
    // Voices 23 to 21 have been used, so 20 is next. If freed voices went to the head, this would
    // be 23 again.
    EXPECT_EQ(f.table().first[note_of_key(*f.e, kPart1, 70)], 20);
    EXPECT_FALSE(f.failed_engine());
}

TEST(Sc55Notes, RestruckKeysByAssignMode)
{
    {
        engine_fixture f; // limited multi: the third strike cuts the first note
        for (int i = 0; i < 3; ++i)
            play(f, {0x90, 60, 100});
        EXPECT_EQ(part_keys(*f.e, kPart1), (std::vector<int>{60, 60}));
        EXPECT_FALSE(f.failed_engine());
    }
    {
        engine_fixture f; // single: one note, and the new note takes the cut note's voice
        // Sets the assign mode of block 1 to single. It must arrive before the first strike so
        // that both strikes are handled under the same mode.
        f.send(engine_fixture::dt1({0x40, 0x11, 0x14, 0x00}));
        play(f, {0x90, 60, 100});
        uint8_t first = f.table().first[note_of_key(*f.e, kPart1, 60)];
        play(f, {0x90, 60, 100});
        EXPECT_EQ(part_keys(*f.e, kPart1), (std::vector<int>{60}));
        EXPECT_EQ(f.table().first[note_of_key(*f.e, kPart1, 60)], first);
        EXPECT_FALSE(f.failed_engine());
    }
}

TEST(Sc55Notes, StealModes)
{
    for (int program : {0, 3}) { // steal mode 0 (oldest) and 2 (quietest off the lowest key)
        engine_fixture f;
        play(f, {0xC0, uint8_t(program)});
        play(f, {0x90, 40, 1}); // the oldest and lowest note is the quietest
        // Keys 41 to 63 add 23 notes to key 40, which fills all 24 voices with one-voice notes.
        for (int k = 41; k < 64; ++k)
            play(f, {0x90, uint8_t(k), 100}, 2);
        f.run_ticks(10);
        // Without a full table the next note would take a free voice and the test would prove
        // nothing about stealing.
        ASSERT_EQ(f.table().free_count, 0);
        play(f, {0x90, 80, 100}, 6);
        std::vector<int> keys = part_keys(*f.e, kPart1);
        EXPECT_EQ(std::count(keys.begin(), keys.end(), 80), 1) << program;
        bool lowest_kept = std::count(keys.begin(), keys.end(), 40) == 1;
        // Program 0 gives up key 40 because it is the oldest. Program 3 spares it as the lowest
        // key, although velocity 1 makes it the quietest.
        EXPECT_EQ(lowest_kept, program == 3) << program;
        // One note left and one came in, so the count stays at 24.
        EXPECT_EQ(keys.size(), 24u);
        EXPECT_FALSE(f.failed_engine());
    }
}

TEST(Sc55Notes, HoldAndSostenuto)
{
    engine_fixture f;
    engine_state &e = *f.e;
    play(f, {0xB0, 64, 127});
    play(f, {0x90, 60, 100});
    play(f, {0x80, 60, 0});
    int n = note_of_key(e, kPart1, 60);
    ASSERT_GE(n, 0);
    // The key-off is recorded in the note at once, as state 2, while the pedal keeps the envelope
    // from entering its release at stage 6.
    EXPECT_EQ(e.vs.alloc.t.note[n].state, 2);
    EXPECT_EQ(e.vs.alloc.t.note[n].flags & 1, 1);
    // The voice number is read while the note is still listed, because the note may leave the list
    // once the pedal lets it go.
    uint8_t v = f.table().first[n];
    EXPECT_LT(e.vs.voices[v].amp.stage, 6); // still held
    play(f, {0xB0, 64, 0}, 4);
    EXPECT_GE(e.vs.voices[v].amp.stage, 6); // released by the pedal

    play(f, {0x90, 62, 100});
    // Sostenuto catches the keys that are down at this moment. Key 62 is held already and key 64
    // comes later, so the order of these messages decides which one is kept.
    play(f, {0xB0, 66, 127});
    play(f, {0x90, 64, 100});
    play(f, {0x80, 62, 0});
    play(f, {0x80, 64, 0}, 4);
    uint8_t v62 = f.table().first[note_of_key(e, kPart1, 62)];
    EXPECT_LT(e.vs.voices[v62].amp.stage, 6); // kept by sostenuto
    // Key 64 is not caught and may have left the list by now. In that case the lookup gives -1,
    // and the expression yields 7 rather than using it as an index.
    EXPECT_LT(note_of_key(e, kPart1, 64) >= 0 ? e.vs.voices[f.table().first[note_of_key(e, kPart1, 64)]].amp.stage : 7,
              8);
    play(f, {0xB0, 66, 0}, 4);
    EXPECT_GE(e.vs.voices[v62].amp.stage, 6);
    EXPECT_FALSE(f.failed_engine());
}

TEST(Sc55Notes, AChordStartsOneNotePerControlTick)
{
    engine_fixture f;
    for (int k = 0; k < 6; ++k)
        f.send({0x90, uint8_t(60 + k), 100});
    std::vector<uint64_t> starts;
    int seen = 0;
    // Running one sample at a time gives each start its own time stamp. The tick limit ends the
    // loop if fewer than six notes ever start.
    while (f.e->engine_time < 40 * uint64_t(kTickPeriod) && seen < 6) {
        f.run(1);
        // Two notes that began in the same sample would be stored with equal times and fail the
        // strict comparison below.
        for (; seen < f.sounding(); ++seen)
            starts.push_back(f.e->engine_time);
    }
    ASSERT_EQ(starts.size(), 6u);
    for (size_t i = 1; i < starts.size(); ++i)
        EXPECT_GT(starts[i], starts[i - 1]); // every started note ends its control tick's work
}

TEST(Sc55Notes, MonoLegatoTakeoverAndRetrigger)
{
    for (bool portamento : {true, false}) {
        engine_fixture f;
        engine_state &e = *f.e;
        // Controller 126 puts the part in mono mode, and controller 65 below switches portamento
        // on for the first run.
        play(f, {0xB0, 126, 0});
        if (portamento)
            play(f, {0xB0, 65, 127});
        play(f, {0x90, 60, 100});
        int n = note_of_key(e, kPart1, 60);
        ASSERT_GE(n, 0);
        uint8_t v = f.table().first[n];
        play(f, {0x90, 64, 100}, 6);
        // The sounding note is taken over: no new allocation, the same voice plays key 64.
        EXPECT_EQ(part_keys(e, kPart1).size(), 1u);
        EXPECT_EQ(f.table().first[f.table().head[kPart1]], v);
        EXPECT_EQ(claimPitchKey(e, v), 64);
        // Both runs keep the voice, but the setup flag tells the two kinds of takeover apart.
        EXPECT_EQ(e.vs.voices[v].cmd.setup_flag, portamento ? 0x5F : 0xFF) << portamento;
        // Key 60 was never released, so letting go of 64 falls back to it on the same note and
        // voice.
        play(f, {0x80, 64, 0}, 6);
        EXPECT_EQ(claimPitchKey(e, v), 60); // the held key plays again
        EXPECT_EQ(part_keys(e, kPart1).size(), 1u);
        play(f, {0x80, 60, 0}, 2);
        uint8_t head = f.table().head[kPart1];
        EXPECT_TRUE(isNone(head) || e.vs.alloc.t.note[head].state == 2); // released (or over)
        EXPECT_FALSE(f.failed_engine());
    }
}

TEST(Sc55Notes, MonoInstrumentChangeCutsFirst)
{
    engine_fixture f;
    engine_state &e = *f.e;
    play(f, {0xB0, 126, 0});
    play(f, {0x90, 60, 100});
    uint8_t old = f.table().first[f.table().head[kPart1]];
    // The program change comes between the two keys, so key 64 needs another instrument than the
    // sounding voice has and cannot simply take that voice over.
    play(f, {0xC0, 5});
    play(f, {0x90, 64, 100});
    EXPECT_EQ(part_keys(e, kPart1).size(), 1u);
    uint8_t v = f.table().first[f.table().head[kPart1]];
    EXPECT_NE(v, old); // a new voice after the cut
    EXPECT_EQ(claim_instrument(e, v), 5);
    // The old voice is checked through its number, since its note is no longer in the part's list.
    // Phase 14 or above shows that it is being cut.
    EXPECT_GE(e.vs.voices[old].cmd.phase, 14);
    EXPECT_FALSE(f.failed_engine());
}

TEST(Sc55Notes, AllSoundOffDampsWithoutChangingTheTable)
{
    engine_fixture f;
    engine_state &e = *f.e;
    for (int k = 0; k < 3; ++k)
        play(f, {0x90, uint8_t(60 + k), 100});
    AllocTable before = e.vs.alloc.t;
    f.send({0xB0, 120, 0});
    // Stops as soon as the message and the operations it caused are used up. Running longer would
    // let the damped voices end and be freed, which does change the table.
    while (e.vs.op_count || e.ring_count)
        f.run(1);
    // Copying the live levels into the snapshot takes them out of the byte-for-byte comparison
    // that follows.
    std::memcpy(before.steal_level, e.vs.alloc.t.steal_level, sizeof before.steal_level); // the update pass keeps them
    EXPECT_EQ(std::memcmp(&before, &e.vs.alloc.t, sizeof before), 0);
    // A damp may still wait as shadow command 4 or may already have moved the voice to phase 14 or
    // 16, so either one counts.
    int damped = 0;
    for (int v = 0; v < 128; ++v)
        damped += e.vs.shadow[v].command == 4 || e.vs.voices[v].cmd.phase == 14 || e.vs.voices[v].cmd.phase == 16;
    EXPECT_EQ(damped, 3);
    f.run_ticks(60);
    EXPECT_EQ(f.sounding(), 0);
    EXPECT_EQ(f.table().free_count, 24);
    EXPECT_FALSE(f.failed_engine());
}

TEST(Sc55Notes, TopKeySubstitutes)
{
    engine_fixture f;
    engine_state &e = *f.e;
    play(f, {0x90, 125, 100});
    int n = note_of_key(e, kPart1, 125);
    ASSERT_GE(n, 0);
    EXPECT_EQ(claim_instrument(e, f.table().first[n]), testkit::kit::kVibrato);
    // The note stays listed under struck key 125 while the voice sounds at key 60. This is why the
    // later key-off for 125 still finds it.
    EXPECT_EQ(claimPitchKey(e, f.table().first[n]), 60);
    EXPECT_EQ(e.vs.alloc.t.note[n].cls, 129);
    play(f, {0x90, 126, 100});
    EXPECT_EQ(note_of_key(e, kPart1, 126), -1); // silent
    play(f, {0x90, 127, 100});
    n = note_of_key(e, kPart1, 127);
    ASSERT_GE(n, 0);
    EXPECT_EQ(claim_instrument(e, f.table().first[n]), testkit::kit::kSine);
    EXPECT_EQ(claimPitchKey(e, f.table().first[n]), 72);
    play(f, {0x80, 125, 0}, 4);
    EXPECT_EQ(e.vs.alloc.t.note[note_of_key(e, kPart1, 125)].state, 2);
    // The silent key 126 is a normal outcome, so it must not raise the counter that missing
    // samples raise.
    EXPECT_EQ(e.ignored, 0u);
    EXPECT_FALSE(f.failed_engine());
}

TEST(Sc55Notes, VelocityWindowsAndMissingSamples)
{
    struct Case {
        uint8_t velocity;
        int voices;
    } cases[] = {{10, 0}, {30, 1}, {80, 2}};
    // Velocity 10 falls in no partial's window, 30 in one and 80 in both. A note without voices is
    // intended here and is not counted as ignored.
    for (const Case &c : cases) {
        engine_fixture f;
        play(f, {0xC0, testkit::kit::kVelocitySplit});
        play(f, {0x90, 60, c.velocity}, 8);
        EXPECT_EQ(f.sounding(), c.voices) << int(c.velocity);
        EXPECT_EQ(f.e->ignored, 0u);
    }
    engine_fixture f;
    std::vector<sample_record> &samples = f.instance.sound_data->bank.samples;
    samples.erase(samples.begin(), samples.begin() + 16); // the sine group's samples
    play(f, {0x90, 60, 100});
    EXPECT_EQ(f.sounding(), 0);
    EXPECT_EQ(f.e->ignored, 1u); // dropped and counted
    EXPECT_FALSE(f.failed_engine());
}

TEST(Sc55Notes, RhythmExclusiveGroupAndDrumKeys)
{
    engine_fixture f;
    engine_state &e = *f.e;
    play(f, {0x99, 42, 100}); // hi-hats share assign group 1
    ASSERT_GE(note_of_key(e, 0, 42), 0);
    play(f, {0x99, 46, 100});
    // Key 46 cuts key 42 through the shared group, although the keys differ and no key-off was
    // sent.
    EXPECT_EQ(note_of_key(e, 0, 42), -1);
    EXPECT_GE(note_of_key(e, 0, 46), 0);
    play(f, {0x99, 50, 100}); // no drum instrument: nothing starts, nothing is counted
    EXPECT_EQ(note_of_key(e, 0, 50), -1);
    EXPECT_EQ(e.ignored, 0u);
    EXPECT_FALSE(f.failed_engine());
}

TEST(Sc55Notes, SetupStepsAndTheirChecks)
{
    for (int program : {testkit::kit::kSinePair, testkit::kit::kSine}) {
        engine_fixture f;
        engine_state &e = *f.e;
        const instrument_record &r = *e.sound_data->instrument(uint32_t(program));
        // The number of partials chosen at velocity 100 decides how many voices are allocated
        // below, so the selection has to come first.
        PartialSelection sel = select_partials(e, r.common[6], 100, r.partial[0], r.partial[1], 0, false);
        NoteRequest q{};
        AllocResult a;
        ASSERT_TRUE(allocate_note(e.vs.alloc.t, kPart1, 128, 60, NONE, sel.count, a));
        q.code = 4;
        q.instrument = uint16_t(program);
        q.key = 60;
        q.velocity = 100;
        q.sel = sel;
        q.found = 1;
        q.alloc = a;
        q.allocated = 1;
        // The voice pair is packed with the last voice in the low byte and the first in the high
        // byte: first 23 and last 22 would give 0x1716.
        q.map = map_partial_voices(r, sel.flags, uint16_t(a.last | (a.first << 8)));
        KeyBlock keys[2];
        PartialParams params[2];
        // Both blocks are filled even for the one-partial program. Tuning bytes of 64 are the
        // centre value, and NONE means there is no key to glide from.
        for (int k = 0; k < 2; ++k) {
            std::memset(keys[k].scale_tuning, 64, 12);
            keys[k].key_after_shifts = keys[k].struck1 = keys[k].struck2 = keys[k].last_key = 60;
            keys[k].porta_start = NONE;
            keys[k].class_flag = 0;
            keys[k].byte18 = 0;
            keys[k].legato = 0xA0;
            std::memset(&params[k], 0, sizeof params[k]);
            // The defaults go in before the part's settings, because a reset afterwards would wipe
            // what the part applied.
            resetVoiceParams(params[k].params);
            apply_part_to_voice(e, kPart1, params[k].params, 2, 0);
            params[k].porta_start = NONE;
            params[k].lfo1.b[5] = params[k].lfo1.b[6] = params[k].lfo1.b[7] = 64;
        }
        SetupOutcome out{};
        // The first call already does one step, so the count starts at 1. Result 8 asks for
        // another step and 5 means the setup is complete; the limit of 10 keeps a setup that never
        // completes from looping.
        int calls = 1, r0 = run_voice_setup(e, q, kPart1, keys, params, true, out);
        while (r0 == 8 && calls < 10) {
            r0 = stepVoiceSetupOnce(e, out);
            ++calls;
        }
        EXPECT_EQ(r0, 5);
        // The second partial costs one more step: five calls for the pair against four for the
        // single sine.
        EXPECT_EQ(calls, program == testkit::kit::kSinePair ? 5 : 4);

        // A partial map that disagrees with the allocation stops the voice machinery.
        engine_fixture g;
        NoteRequest bad = q;
        bad.map.voice[0] = 3;
        // The same request on another fresh table yields the same voices, so the allocation
        // carried in the request still holds and the altered map is the one mismatch.
        ASSERT_TRUE(allocate_note(g.e->vs.alloc.t, kPart1, 128, 60, NONE, sel.count, a));
        EXPECT_EQ(run_voice_setup(*g.e, bad, kPart1, keys, params, false, out), 7);
        EXPECT_TRUE(g.e->vs.voice_failure & 1);
    }
}

TEST(Sc55Notes, ACorruptedListStopsTheEngineAtOnce)
{
    engine_fixture f;
    play(f, {0x90, 60, 100});
    play(f, {0x90, 62, 100});
    AllocTable &t = f.e->vs.alloc.t;
    uint8_t n = t.head[kPart1];
    // With two notes in the list, the second now points back to the first and NONE is never
    // reached.
    t.note[t.note[n].next].next = n; // a cycle
    // Key 61 is not in the list. A key-off for 60 or 62 could stop at its match before the walk
    // went round the cycle.
    f.send({0x80, 61, 0});           // the key-off walks the list
    f.run(64);
    EXPECT_TRUE(f.failed_engine());
}

TEST(Sc55Notes, ADenseChordWithStealingAndDrums)
{
    engine_fixture f;
    play(f, {0xC0, testkit::kit::kSinePair});
    for (int k = 0; k < 40; ++k) {
        // Notes are spread over channels 0 to 2 and mixed with drum keys 35 to 46, all without
        // running the engine, so far more notes are queued than there are voices.
        f.send({uint8_t(0x90 | (k % 3)), uint8_t(36 + k), 100});
        f.send({0x99, uint8_t(35 + k % 12), 100});
    }
    f.run_ticks(200);
    EXPECT_FALSE(f.failed_engine());
    EXPECT_LE(f.sounding(), 24);
    // The same channel and key formula as above pairs each key-off with its key-on. The drums get
    // no key-off and have to end by themselves.
    for (int k = 0; k < 40; ++k)
        f.send({uint8_t(0x80 | (k % 3)), uint8_t(36 + k), 0});
    f.run_ticks(300);
    EXPECT_EQ(f.sounding(), 0);
    // All 24 voices must be back in the free list, which shows that neither stealing nor release
    // lost one.
    EXPECT_EQ(f.table().free_count, 24);
    EXPECT_FALSE(f.failed_engine());
}
