// The CM-64 family's counters as the tools print them: the model, the CM-32L section's partials,
// notes and queues, and the CM-32P section's voices and DSP engines.
#include "modules/cm64/front.h"

namespace cm64 {

// Adds the counters in groups and returns at the first part that does not exist, so a list is cut
// short instead of padded with zeros. Without a CM-32L runtime the single entry is the model
// "none".
void cm64_counter_list(const FrontState &f, modules::Counters &out)
{
    const Cm64Instance *inst = f.instance.get();
    if (!inst || !inst->cm32l || !inst->cm32l->runtime) {
        out.add_word("model", "none");
        return;
    }
    const Cm32lSection &s = *inst->cm32l;
    const Cm32lState &st = *s.firmware->state;
    const Cm32lRuntime &rt = *s.runtime;
    uint32_t keyed = 0, notes = 0;
    for (const PartRuntime &p : st.parts)
        keyed += p.keyed;
    // Follows each part's linked list of notes by index. kEnd closes a list, and the test against
    // 64 stops the walk before an index past the note table is used.
    for (int part = 0; part < 9; ++part)
        for (uint8_t n = st.parts[part].first_note; n != kEnd && n < 64; n = st.notes[n].next)
            ++notes;
    out.add_word("model", cm64_model_name(f));
    out.add("partials", uint64_t(st.partial_count));
    out.add("partials_free", st.pool.free_count);
    out.add("partials_keyed", keyed);
    out.add("notes", notes);
    out.add("generator_time", s.generator->time);
    out.add("dropped_writes", s.generator->dropped);
    out.add("pending_overflow", s.firmware->queue->overflow);
    out.add("serial_dropped", rt.serial.dropped);
    out.add("parser_errors", rt.parser.errors);
    out.add("forced_frees", rt.forced_frees);
    out.add("note_waits", rt.note_waits);
    out.add("refused", rt.parser.refused);
    out.add("reverb_idle", s.generator->reverb.idle);
    out.add("silent", inst->silent);
    // The ring is enough for the section's time and dropped count; the voice and DSP counters also
    // need the firmware.
    if (!inst->cm32p || !inst->cm32p->midi)
        return;
    const Cm32pSection &p = *inst->cm32p;
    out.add("cm32p_time", p.section_time);
    out.add("cm32p_midi_dropped", p.midi->dropped);
    if (!p.firmware)
        return;
    out.add("cm32p_refused", p.firmware->refused);
    // Each set bit is one active voice: 1011b counts as 3.
    out.add("cm32p_voices", uint64_t(__builtin_popcountll(p.firmware->active_set)));
    // How far the generator's block time is ahead of the position read so far.
    out.add("cm32p_lead", p.generator->block_time - p.generator->read_position);
    for (int e = 0; e < 2; ++e) {
        const Cm32pDspEngine &d = p.generator->dsp[e];
        const std::string n = "cm32p_dsp" + std::to_string(e) + "_";
        // Shifted up by one so that a mode of -1 prints as 0 and mode 2 as 3. The signed widening
        // comes first, so -1 does not turn into a huge number.
        out.add(n + "mode", uint64_t(int64_t(d.an.template_mode) + 1));
        out.add(n + "kernel", d.stats.kernel_samples);
        out.add(n + "quiet", d.stats.quiet_samples);
        out.add(n + "handler", d.stats.handler_samples);
        out.add(n + "interpreted", d.stats.interpreted_samples);
        out.add(n + "idle", d.stats.idle_samples);
    }
}

} // namespace cm64
