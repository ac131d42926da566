// The instance's life cycle: create from a ROM set, rebuild with another card, unload.
#include "modules/cm64/front.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "modules/cm64/channel_display.h"
#include "modules/cm64/data/file_lines.h"
#include "modules/cm64/section_check.h"
#include "modules/common/grouped_digits.h"

namespace cm64 {

namespace {

// Steps 7-9 of a build: partial and voice counts, the resampler, the output stage's counters.
void finishBuild(Cm64Instance &inst)
{
    // Runs after cm64_build_sections has filled the instance. A CM-32L or MT-32 has no CM-32P
    // section, which is why the next step tests the pointer.
    if (inst.cm32l && inst.cm32l->runtime)
        cm32l_set_partial_count(*inst.cm32l->runtime, 32);
    if (inst.cm32p && inst.cm32p->firmware)
        cm32p_set_voice_count(*inst.cm32p->firmware, 32, 125 * inst.cm32p->generator->block_time);
    // From 32,000 to 48,000 Hz means three output frames for every two input frames. cm64_fail
    // throws, so nothing below runs without a configured filter, and the callers' catch blocks see
    // the half-built instance freed.
    if (!configure_min_phase_resampler(inst.resampler, 512, 32000.0, 48000.0))
        cm64_fail("SRC ratio");
    inst.resample_scratch->filter = nullptr; // its kept coefficients belong to the old filter
    inst.output_rate = 48000.0;
    // cm64_build_sections has just zeroed both counters, so the two bases start at zero as well.
    inst.output_frame_base = inst.output_frames;
    inst.block_time_base = inst.block_time;
    // The threshold spans the filter's length plus 32 frames: 512 taps would give 544. Without a
    // filter it is 32.
    inst.silence_threshold = inst.resampler.filter ? uint32_t(inst.resampler.filter->taps) + 32 : 32;
    inst.silence_counter = 0;
    inst.silent = 0;
}

std::unique_ptr<Cm64Instance> newInstance()
{
    // The output filter is set up once here; cm64_build_sections later clears only its state and
    // keeps the coefficients.
    auto inst = std::make_unique<Cm64Instance>();
    cm64_init_output_filter(inst->filter);
    return inst;
}

const char *modelName(int32_t model)
{
    // Any value other than MT-32 and CM-32L reads as CM-64, kModelNone included, so call this only
    // with a settled model.
    return model == kModelMt32 ? "MT-32" : model == kModelCm32l ? "CM-32L" : "CM-64";
}

void append(std::string &text, const std::string &part)
{
    // Empty parts leave no separator behind: "a", "" and "b" give "a; b".
    if (!part.empty())
        text += text.empty() ? part : "; " + part;
}

// The slots a model reads (the MT-32 reads the CM-32L reverb ROM when it has none of its own).
struct ModelSlots {
    const int *slot;
    size_t count;
    const int *begin() const { return slot; }
    const int *end() const { return slot + count; }
};
// The lists are static, so the returned view stays valid after the call. The MT-32 list ends with
// slot 2, the CM-32L reverb ROM it can fall back on.
ModelSlots modelSlots(int32_t model)
{
    static constexpr int kCm64[] = {0, 1, 2, 3, 4, 5, 6}, kCm32l[] = {0, 1, 2}, kMt32[] = {7, 8, 9, 2};
    return model == kModelCm64    ? ModelSlots{kCm64, std::size(kCm64)}
           : model == kModelCm32l ? ModelSlots{kCm32l, std::size(kCm32l)}
                                  : ModelSlots{kMt32, std::size(kMt32)};
}

// What a model built from these images leaves unsaid otherwise: dumps taken by name, CM-32P
// ROMs that did not make a CM-64, a missing reverb ROM (unless a refused file said it already).
std::string romStatus(const FrontState &f, int32_t model, const Cm64RomImages &images, uint32_t refused)
{
    bool byName = false;
    // For an MT-32, slot 2 counts only while slot 9 is empty, because cm32l_section_build reads
    // the CM-32L reverb ROM only then. An unverified image that is not read must not mark the
    // model as unverified.
    for (int s : modelSlots(model))
        byName = byName || (images.by_name[s] && (model != kModelMt32 || s != kSlotCm32lReverb ||
                                                  images.slot[kSlotMt32Reverb].empty()));
    std::string text;
    if (byName)
        append(text, "dumps not verified (taken by file name)");
    const std::string note = cm64_load_note(f);
    // Finds the first gap among the seven CM-64 slots, or 7 when there is none. With slots 0 to 3
    // filled and 4 empty it stops at 4, and bit 4 of 'refused' then suppresses the note, since the
    // refusal already explains the gap.
    int firstMissing = 0;
    while (firstMissing < 7 && !images.slot[firstMissing].empty())
        ++firstMissing;
    // rfind with position 0 is a "starts with" test. It depends on the exact wording of the load
    // note, so a change to that text must be made here too.
    if (note.rfind("CM-32P ROMs found but not a CM-64", 0) == 0 && !(refused >> firstMissing & 1))
        append(text, note);
    const bool saidReverb = note.find("reverb ROM") != std::string::npos || (refused >> kSlotCm32lReverb & 1);
    if (model == kModelCm32l && images.slot[kSlotCm32lReverb].empty())
        append(text, saidReverb ? "no reverb" : "no reverb (CM-32L reverb ROM (ic19, 32 KiB) not found)");
    if (model == kModelMt32 && images.slot[kSlotMt32Reverb].empty() && images.slot[kSlotCm32lReverb].empty())
        append(text, refused & (1u << kSlotMt32Reverb | 1u << kSlotCm32lReverb) ? "no reverb"
                                                                                 : "no reverb (MT-32 reverb ROM not found)");
    return text;
}

// An image of a slot the model reads whose size is not the slot's (a file known by a digest of
// the wrong image): what the build would fail on, naming the file.
std::string sizeProblem(int32_t model, const Cm64RomImages &images)
{
    // Empty slots pass, since a missing reverb ROM is allowed for some models. Only the first
    // mismatch in slot order is reported.
    for (int s : modelSlots(model)) {
        const Bytes &image = images.slot[s];
        if (!image.empty() && image.size() != kSlotSize[s])
            return std::string(kSlotLabel[s]) + " " + cm64_files_text(images.files[s]) +
                   " refused: " + modules::size_problem(image.size(), kSlotSize[s]);
    }
    return {};
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        append(text, line);
    return text;
}

std::string statusText(int32_t model, const std::string &roms, const std::string &card)
{
    // With nothing to report the status stays empty; otherwise it reads like "CM-32L ready: no
    // reverb".
    std::string parts = roms;
    append(parts, card);
    return parts.empty() ? std::string() : std::string(modelName(model)) + " ready: " + parts;
}

// The card a CM-64 builds with: a known card, or one the digest list does not know taken by its
// size (completing the loaded card profile); else none, with the reason in 'status'.
Bytes takeCard(FrontState &f, modules::CardFile &card, std::string &status)
{
    // Drops the digest completed for an earlier card first, so that every early return below
    // leaves the loaded profile without it.
    cm32p_take_card_by_size(f, nullptr);
    status.clear();
    card.verdict.clear();
    if (card.name.empty())
        return Bytes();
    // One reason feeds two texts: the verdict for the card's own report line and the status for
    // the module's message. The empty result lets the CM-64 build go on without a card.
    auto refuse = [&](const std::string &why) {
        card.verdict = "not used: " + why;
        status = "PCM card \"" + card.name + "\" not used (" + why + ")";
        return Bytes();
    };
    if (!card.problem.empty())
        return refuse(card.problem);
    if (card.bytes.empty())
        return refuse("empty");
    // The digest test comes before the size limit and the ROM test, so those two apply only to
    // cards the profile in use does not know.
    if (!cm32p_read_card(card.bytes.data(), card.bytes.size(), cm32p_card_profile(f)).empty()) {
        card.verdict = "PCM card in use (by digest)";
        return card.bytes;
    }
    // The number in the message is written out by hand and has to follow kCm32pChipSize.
    if (card.bytes.size() > kCm32pChipSize)
        return refuse("larger than 524,288 bytes");
    if (!cm64_is_card(f, card.name.c_str(), card.bytes))
        return refuse("a ROM image, not a card");
    const Digest digest = sha256_digest(card.bytes.data(), card.bytes.size());
    // Must happen before cm64_build_sections, which hands cm32p_loaded_card_profile to the CM-32P
    // section; without the added digest that profile would not know this card.
    cm32p_take_card_by_size(f, &digest);
    card.verdict = "PCM card in use (by size, not verified)";
    status = "PCM card not verified (taken by size)";
    return card.bytes;
}

const char *failureFor(int32_t model)
{
    return model == kModelMt32    ? "MT-32 ROMs could not be loaded"
           : model == kModelCm32l ? "CM-32L ROMs could not be loaded"
                                  : "CM-64 ROMs could not be loaded";
}

} // namespace

FrontState::FrontState()
{
    cm64_reset_channel_display(display);
    cm64_reset_snapshot_exchange(*this);
}

void cm64_fail(const char *text) { modules::fail(text); }

const char *cm64_message(const FrontState &f) { return f.message; }

// The front keeps ownership. The pointer ends with an unload or a successful rebuild, so it must
// not be held across either.
Cm64Instance *cm64_instance(FrontState &f) { return f.instance.get(); }

bool cm64_is_loaded(const FrontState &f) { return f.instance != nullptr; }

bool cm32l_section_build(Cm32lSection &section, const Cm64RomImages &images, bool mt32, const RomProfile &checked)
{
    // Taken down in reverse order of creation: the runtime was created over the firmware and the
    // generator. After a false return below, the section has no runtime.
    section.runtime.reset();
    section.firmware.reset();
    section.generator.reset();
    const Bytes &control = images.slot[mt32 ? kSlotMt32Control : kSlotCm32lControl];
    const Bytes &pcm = images.slot[mt32 ? kSlotMt32Pcm : kSlotCm32lPcm];
    // Control and PCM images are required; the reverb image is optional and is simply skipped when
    // empty.
    if (control.empty() || pcm.empty())
        return false;
    auto tables = std::make_unique<Cm32lTables>();
    std::memcpy(tables->map, kCm32lMap, sizeof tables->map);
    auto generator = std::make_unique<Cm32lGenerator>();
    cm32l_sound_generator_init(*generator);
    const Bytes &reverb =
        images.slot[mt32 && !images.slot[kSlotMt32Reverb].empty() ? kSlotMt32Reverb : kSlotCm32lReverb];
    if (!cm32l_load_control_rom(*tables, control.data(), control.size(), mt32, checked))
        return false;
    // Both halves of the generator are loaded from the same PCM image.
    cm32l_load_pcm(generator->half[0], pcm.data(), pcm.size());
    cm32l_load_pcm(generator->half[1], pcm.data(), pcm.size());
    if (!reverb.empty() && !cm32l_reverb_build(generator->reverb, reverb.data(), reverb.size()))
        return false;
    cm32l_sound_generator_reset(*generator);
    // Each step that can refuse an image is behind, so the section takes ownership now. The order
    // matters: the firmware is created over the section's tables, then the runtime over that
    // firmware and generator.
    section.tables = std::move(tables);
    section.generator = std::move(generator);
    section.firmware = std::make_unique<Cm32lFirmware>();
    cm32l_firmware_create(*section.firmware, *section.tables);
    section.runtime = std::make_unique<Cm32lRuntime>();
    cm32l_runtime_create(*section.runtime, *section.firmware, *section.generator);
    for (Cm32lHalf &h : section.generator->half)
        h.pair_option = section.generator_option;
    section.runtime->serial.running_flag = section.running_status_option;
    section.time = section.latest_event = 0;
    return true;
}

bool cm64_build_sections(const FrontState &f, Cm64Instance &inst, const Cm64RomImages &images, const Bytes &card,
                         int32_t model)
{
    if (model == kModelNone)
        return false;
    // cm32l_section_build would accept a missing reverb ROM, so the stricter CM-64 rule has to be
    // enforced here.
    if (model == kModelCm64 && images.slot[kSlotCm32lReverb].empty())
        return false;
    // Both sections are built in locals and moved into the instance only once both have succeeded,
    // so a false return leaves 'inst' unchanged.
    auto cm32l = std::make_unique<Cm32lSection>();
    if (!cm32l_section_build(*cm32l, images, model == kModelMt32, cm64_checked_profile(f)))
        return false;
    std::unique_ptr<Cm32pSection> cm32p;
    if (model == kModelCm64) {
        cm32p = std::make_unique<Cm32pSection>();
        if (!cm32p_section_build(*cm32p, images, card.data(), card.size(), cm32p_loaded_card_profile(f)))
            return false;
    }
    // The section build copied the section's own default option into the halves; the instance's
    // option replaces it in both places.
    cm32l->generator_option = inst.cm32l_option;
    for (Cm32lHalf &h : cm32l->generator->half)
        h.pair_option = inst.cm32l_option;
    inst.model = model;
    inst.cm32l = std::move(cm32l);
    inst.cm32p = std::move(cm32p);
    for (int b = 2; b < 4; ++b)
        std::memset(inst.blocks[b], 0, sizeof inst.blocks[b]);
    // Full-size buffers and reserved entry lists are set up at build time, so queueing up to
    // kQueueEntries events needs no growth of the lists.
    inst.midi.assign(kQueueBytes, 0);
    inst.spare.assign(kQueueBytes, 0);
    inst.timed.clear();
    inst.timed.reserve(kQueueEntries);
    inst.pending.clear();
    inst.pending.reserve(kQueueEntries);
    if (inst.cm32l->runtime) {
        cm32l_runtime_reset(*inst.cm32l->runtime);
        inst.cm32l->time = inst.cm32l->latest_event = 0;
    }
    if (inst.cm32p)
        cm32p_reset(*inst.cm32p);
    std::memset(inst.filter.state, 0, sizeof inst.filter.state);
    inst.fill = 0;
    inst.output_frames = inst.output_frame_base = inst.block_time = inst.block_time_base = 0;
    const uint64_t lead = inst.resampler.history_lead;
    // Two zero floats for each lead frame, with the position placed just after them: a lead of 255
    // gives 510 zeros and position 255.0. finishBuild configures the resampler only afterwards, so
    // this uses the lead the instance already holds.
    inst.resampler.history.assign(size_t(2 * lead), 0.0f);
    inst.silence_counter = 0;
    inst.silent = 0;
    inst.resampler.read_position = inst.step_position = double(lead);
    return true;
}

namespace {

struct SetFree {
    void operator()(Cm64RomSet *set) const { cm64_romset_free(set); }
};

// Why the CM-32P files of a model other than the CM-64 are not read.
std::string cm32pLeftOut(const FrontState &f, int32_t model, bool refused)
{
    // 'refused' means that the section checks changed the chosen model. Otherwise the load note is
    // the reason, but only if it starts with the CM-32P wording.
    if (model == kModelCm64)
        return {};
    if (refused)
        return "the CM-32P section is left out (a file of it is refused)";
    const std::string note = cm64_load_note(f);
    return note.rfind("CM-32P ROMs found", 0) == 0 ? note : std::string();
}

} // namespace

bool cm64_create(FrontState &f, Cm64RomSet *given, modules::CardFile &card, std::string &message)
{
    // Ownership is taken before any return, so the set is freed even when an instance is already
    // loaded. In that case the call succeeds without touching the instance or 'message'.
    std::unique_ptr<Cm64RomSet, SetFree> set(given);
    card.verdict.clear();
    if (f.instance)
        return true;
    cm64_clear_load_note(f);
    f.file_lines.clear();
    f.rom_files.clear();
    Cm64RomImages images;
    std::vector<std::string> refused;
    uint32_t refusedSlots = 0;
    cm64_set_checked_profile(f, nullptr);
    if (set) {
        images = cm64_romset_join(*set);
        refused = std::move(set->refused);
        refusedSlots = set->refused_slots;
        f.rom_files = set->rom_files;
        if (set->completed)
            cm64_set_checked_profile(f, &set->profile);
    } else {
        // An empty set stands in for a null one, because the lambdas below dereference 'set' on
        // every path.
        set.reset(new Cm64RomSet());
    }
    // The lines of the files once the model is known (or the load failed), then the refusals.
    SectionRefusals checks;
    // Captures by reference, so it reports what 'images' and 'checks' hold when it is called. The
    // refusals go last because a later line for the same file name wins.
    auto settleLines = [&](int32_t built, const std::string &leftOut) {
        f.file_lines = cm64_file_lines(*set, images, built, leftOut);
        f.file_lines.insert(f.file_lines.end(), set->refused_late.begin(), set->refused_late.end());
        f.file_lines.insert(f.file_lines.end(), checks.lines.begin(), checks.lines.end());
    };
    // 'text' is taken by value because one caller passes 'message' itself, which is then
    // overwritten with the extended text.
    auto fail = [&](std::string text) {
        if (const std::string waiting = cm64_waiting_text(*set); !waiting.empty())
            append(text, waiting);
        message = text;
        settleLines(kModelNone, {});
        return false;
    };
    int32_t model = kModelNone;
    if (!cm64_choose_model(f, images, model, message))
        // Files that were refused say best why nothing could be built.
        return fail(refused.empty() ? message : joined(refused));
    // Kept from before the section checks, both to detect a changed model and to be stored as the
    // folder's model at the end.
    const int32_t chosen = model;
    model = cm64_check_sections(f, *set, images, model, checks);
    refused.insert(refused.end(), checks.messages.begin(), checks.messages.end());
    if (model == kModelNone)
        return fail(joined(refused));
    if (model == chosen)
        cm64_choose_model(f, images, model, message); // the note of the files the checks left
    // Checked ahead of the build so that the message can name the file and its size instead of the
    // general failure text.
    if (std::string problem = sizeProblem(model, images); !problem.empty())
        return fail(problem);
    // Only a settled CM-64 takes a card, and the card must be taken before the build, which reads
    // the loaded card profile.
    std::string cardStatus;
    Bytes cardBytes;
    if (model == kModelCm64)
        cardBytes = takeCard(f, card, cardStatus);
    else if (!card.name.empty())
        card.verdict = "not used: only the CM-64 model takes a PCM card";
    try {
        std::unique_ptr<Cm64Instance> inst = newInstance();
        if (!cm64_build_sections(f, *inst, images, cardBytes, model))
            return fail(failureFor(model));
        finishBuild(*inst);
        std::string roms = joined(refused);
        append(roms, romStatus(f, model, images, refusedSlots));
        // Has to run before the images are emptied and moved into 'retained' below, since the
        // report lines are made from them.
        settleLines(model, cm32pLeftOut(f, model, model != chosen));
        if (model == kModelCm64) {
            // A rebuild with another card reads only slots 0 to 6, so the MT-32 images are
            // released rather than kept in memory.
            for (int s = kSlotMt32Control; s <= kSlotMt32Reverb; ++s)
                images.slot[s] = Bytes();
            f.retained = std::move(images);
            f.rom_status = roms;
        }
        f.instance = std::move(inst);
        cm64_set_model_number(f, model);
        // Stores the model before the checks: a CM-64 set that falls back to a CM-32L runs as
        // model 2 but stores 1 here, so a scan that again allows 1 does not ask for a reload.
        f.folder_model.store(chosen);
        message = statusText(model, roms, cardStatus);
        return true;
    } catch (const modules::Failure &failure) {
        // The copy in the front is cut to 159 characters; 'message' gets the full text, with any
        // waiting halves added.
        std::snprintf(f.message, sizeof f.message, "%s", failure.message);
        return fail(failure.message);
    } catch (const std::bad_alloc &) {
        return fail(failureFor(model));
    }
}

bool cm64_rebuild_with_card(FrontState &f, modules::CardFile &card, std::string &message)
{
    card.verdict.clear();
    // Images are retained only by a CM-64 build, so no other model can be rebuilt this way.
    if (!f.instance || f.instance->model != kModelCm64)
        return false;
    std::string cardStatus;
    Bytes cardBytes = takeCard(f, card, cardStatus);
    try {
        // The new instance is built beside the running one and replaces it only when complete. On
        // failure the old one plays on and 'message' is left as it was.
        std::unique_ptr<Cm64Instance> inst = newInstance();
        if (!cm64_build_sections(f, *inst, f.retained, cardBytes, kModelCm64)) {
            return false;
        }
        finishBuild(*inst);
        f.instance = std::move(inst);
        cm64_reset_channel_display(f.display);
        // The ROMs have not changed, so their part of the status comes from the original load and
        // only the card's part is new.
        message = statusText(kModelCm64, f.rom_status, cardStatus);
        return true;
    } catch (const modules::Failure &failure) {
        std::snprintf(f.message, sizeof f.message, "%s", failure.message);
        return false;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

void cm64_unload(FrontState &f)
{
    // Drops the instance and what a rebuild needs, then returns both model numbers to 0 for
    // readers on other threads. The load note and file lines stay until the next load clears them.
    f.instance.reset();
    f.retained = Cm64RomImages();
    f.rom_status.clear();
    cm64_reset_channel_display(f.display);
    cm64_set_model_number(f, kModelNone);
    f.folder_model.store(kModelNone);
}

} // namespace cm64
