/*
 * Generates the kit's images to fill a recognition profile with their digests, and to list or
 * write the files of a model. Both the profile and the file lists address the ROM table by row
 * number, so a change to the table's order must be carried through both.
 */
#include "modules/cm64/cm32p/testkit/kit.h"
#include "modules/cm64/testkit/kit.h"
#include "modules/common/startup_const.h"
#include "modules/common/testkit/rom_files.h"

namespace cm64::kit {

namespace {

Digest digestOf(const Bytes &b) { return sha256_digest(b.data(), b.size()); }

RomProfile makeProfile()
{
    // Starting from the built-in table keeps everything but the digests.
    RomProfile p = kBuiltInRomProfile;
    RomTableEntry *e = p.entries;
    Bytes pcm = cm32l_pcm_rom();
    Bytes first(pcm.begin(), pcm.begin() + 524288), second(pcm.begin() + 524288, pcm.end());
    e[0].digest = digestOf(cm32l_control_rom());
    e[1].digest = digestOf(cm32l_reverb_rom());
    e[2].digest = digestOf(first);
    e[3].digest = digestOf(second);
    e[4].digest = digestOf(pcm);
    e[5].digest = digestOf(cm32p_program_rom());
    for (int c = 0; c < 3; ++c)
        e[6 + c].digest = digestOf(cm32p_wave_rom(c));
    // The first 512 KiB is also known as two halves of 256 KiB, in rows 9 and 10.
    Bytes q0(first.begin(), first.begin() + 262144), q1(first.begin() + 262144, first.end());
    e[9].digest = digestOf(q0);
    e[10].digest = digestOf(q1);
    e[11].digest = digestOf(mt32_reverb_rom());
    // Three rows for each version, the whole image and then its two halves: version 2 fills rows
    // 18, 19 and 20.
    for (int v = 0; v < kMt32VersionCount; ++v) {
        Bytes whole = mt32_control_rom(v), h0, h1;
        split_interleaved(whole, h0, h1);
        e[12 + 3 * v].digest = digestOf(whole);
        e[13 + 3 * v].digest = digestOf(h0);
        e[14 + 3 * v].digest = digestOf(h1);
    }
    return p;
}

} // namespace

const RomProfile &kit_profile()
{
    // Built once, at the first call; later calls return the same object.
    MODULES_STARTUP_CONST(profile) static const RomProfile profile = makeProfile();
    return profile;
}

std::vector<KitFile> kit_files(const std::string &model)
{
    // Each file under its row's documented name, so that the program takes the kit by name.
    auto file = [](int row, Bytes bytes) { return KitFile{std::string(kRomFileName[row]) + ".rom", std::move(bytes)}; };
    std::vector<KitFile> files;
    if (model == "mt32") {
        files.push_back(file(12, mt32_control_rom(0)));
        files.push_back(file(11, mt32_reverb_rom()));
        Bytes pcm = cm32l_pcm_rom();
        // Keeps the first half only, the bytes whose digest row 2 holds.
        pcm.resize(524288);
        files.push_back(file(2, pcm));
        return files;
    }
    files.push_back(file(0, cm32l_control_rom()));
    files.push_back(file(4, cm32l_pcm_rom()));
    files.push_back(file(1, cm32l_reverb_rom()));
    // Any other model name gets the CM-32L files alone.
    if (model == "cm64") {
        files.push_back(file(5, cm32p_program_rom()));
        for (int c = 0; c < 3; ++c)
            files.push_back(file(6 + c, cm32p_wave_rom(c)));
        files.push_back({"cm32p_card.rom", cm32p_kit::card_dump()});
    }
    return files;
}

bool write_kit(const std::string &dir, const std::string &model, std::string &message)
{
    // The list must outlive the write, since the entries below point into its bytes.
    const std::vector<KitFile> files = kit_files(model);
    std::vector<modules::testkit::RomFile> out;
    for (const KitFile &f : files)
        out.push_back({f.name, &f.bytes});
    return modules::testkit::write_rom_files(dir, out, message);
}

} // namespace cm64::kit
