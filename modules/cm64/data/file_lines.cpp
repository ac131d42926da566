/*
 * Works out one report line per file from the pieces a ROM set took. slotRead holds the rule of
 * which slot a model reads in place of another; the test for use and the choice of a reason both
 * rest on it. A file found in a slot the model reads is reported by its contents, others by the
 * first reason that applies.
 */
#include "modules/cm64/data/file_lines.h"

#include <algorithm>

namespace cm64 {

namespace {

// The slot the image of a row fills: a whole image its own, a half the slot its pair makes.
int targetSlot(uint32_t row)
{
    // A half has no slot of its own: pairs 0 and 1 join into the CM-32L PCM image, other pairs
    // into the MT-32 control image.
    const RomTableEntry &e = kBuiltInRomProfile.entries[row];
    if (e.pair == kWholeImage)
        return int(e.slot);
    return e.pair <= 1 ? kSlotCm32lPcm : kSlotMt32Control;
}

// The slot of the same kind the model reads in place of 'slot'; -1 when it reads none.
int slotRead(int32_t model, const Cm64RomImages &images, int slot)
{
    // Either slot of a kind leads to the one the model reads: for a CM-32L, the MT-32 control slot
    // gives the CM-32L control slot.
    const bool mt32 = model == kModelMt32;
    switch (slot) {
    case kSlotCm32lControl:
    case kSlotMt32Control: return mt32 ? kSlotMt32Control : kSlotCm32lControl;
    case kSlotCm32lPcm:
    case kSlotMt32Pcm: return mt32 ? kSlotMt32Pcm : kSlotCm32lPcm;
    case kSlotCm32lReverb:
    case kSlotMt32Reverb: return mt32 && !images.slot[kSlotMt32Reverb].empty() ? kSlotMt32Reverb : kSlotCm32lReverb;
    default: return model == kModelCm64 ? slot : -1;
    }
}

const char *modelName(int32_t model) { return model == kModelMt32 ? "MT-32" : model == kModelCm32l ? "CM-32L" : "CM-64"; }

std::string waitsFor(uint32_t row)
{
    return std::string("waits for its other half, ") + kRomFileName[row] + " (" + kRomLabel[row] + ")";
}

// The result points into set.waiting, so it is valid as long as that is unchanged; null when the
// file does not wait.
const uint32_t *waitingRow(const Cm64RomSet &set, const std::string &file)
{
    for (const auto &[name, row] : set.waiting)
        if (name == file)
            return &row;
    return nullptr;
}

} // namespace

// A slot that gives way to another of its kind counts as not read.
bool cm64_model_reads(int32_t model, const Cm64RomImages &images, int slot)
{
    return model != kModelNone && slotRead(model, images, slot) == slot;
}

std::vector<std::pair<std::string, std::string>> cm64_file_lines(const Cm64RomSet &set, const Cm64RomImages &images,
                                                                 int32_t model, const std::string &leftOut)
{
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<std::string> done;
    for (const Cm64TakenPiece &piece : set.taken) {
        const std::string &file = piece.file;
        // A file with several pieces gets one line, at the place of its first piece.
        if (cm64_files_hold(done, file))
            continue;
        done.push_back(file);
        // The file's pieces, in the order its line names them.
        std::string what;
        // Later pieces go in front: first A, then B reads "B and A".
        for (const Cm64TakenPiece &p : set.taken)
            if (p.file == file)
                what = what.empty() ? p.what : p.what + " and " + what;
        const uint32_t *waiting = waitingRow(set, file);
        if (model == kModelNone) {
            if (waiting)
                lines.emplace_back(file, "not used: " + waitsFor(*waiting));
            continue;
        }
        bool used = false;
        // A file counts as used when at least one slot the model reads lists it, whichever of its
        // pieces put it there.
        for (int s = 0; s < kSlotCount; ++s)
            used = used || (cm64_model_reads(model, images, s) && cm64_files_hold(images.files[s], file));
        if (used) {
            lines.emplace_back(file, what);
            continue;
        }
        // The reason is worked out from the file's first piece.
        const int target = targetSlot(piece.entry);
        const int read = slotRead(model, images, target);
        std::string why;
        // The order decides the text: a half whose slot another file already fills is reported as
        // replaced, not as waiting. leftOut explains slots the model has no counterpart for, such
        // as the CM-32P ones without a CM-64.
        if (read >= 0 && !images.files[read].empty())
            why = cm64_files_text(images.files[read]) + " is used as the " + kSlotLabel[read];
        else if (waiting)
            why = waitsFor(*waiting);
        else if (read < 0 && !leftOut.empty())
            why = leftOut;
        else
            why = std::string("the ") + modelName(model) + " does not read it";
        lines.emplace_back(file, "not used: " + why);
    }
    return lines;
}

std::string cm64_waiting_text(const Cm64RomSet &set)
{
    std::string text;
    // Entries are joined by "; ", and the row kept with a file is that of the half it still needs.
    for (const auto &[file, row] : set.waiting)
        text += (text.empty() ? "\"" : "; \"") + file + "\" " + waitsFor(row);
    return text;
}

} // namespace cm64
