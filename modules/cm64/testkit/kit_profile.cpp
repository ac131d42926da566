#include "modules/cm64/cm32p/testkit/kit.h"
#include "modules/cm64/testkit/kit.h"

namespace cm64::kit {

namespace {

Digest digestOf(const Bytes &b) { return sha256_digest(b.data(), b.size()); }

RomProfile makeProfile()
{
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
    Bytes q0(first.begin(), first.begin() + 262144), q1(first.begin() + 262144, first.end());
    e[9].digest = digestOf(q0);
    e[10].digest = digestOf(q1);
    e[11].digest = digestOf(mt32_reverb_rom());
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
    static const RomProfile profile = makeProfile();
    return profile;
}

std::vector<KitFile> kit_files(const std::string &model)
{
    std::vector<KitFile> files;
    if (model == "mt32") {
        files.push_back({"mt32_control_v107.rom", mt32_control_rom(0)});
        files.push_back({"mt32_reverb.rom", mt32_reverb_rom()});
        Bytes pcm = cm32l_pcm_rom();
        pcm.resize(524288);
        files.push_back({"cm32l_pcm_ic9.rom", pcm});
        return files;
    }
    files.push_back({"cm32l_control.rom", cm32l_control_rom()});
    files.push_back({"cm32l_pcm.rom", cm32l_pcm_rom()});
    files.push_back({"cm32l_reverb_ic19.rom", cm32l_reverb_rom()});
    if (model == "cm64") {
        files.push_back({"cm32p_program.rom", cm32p_program_rom()});
        files.push_back({"cm32p_wave_ic18.rom", cm32p_wave_rom(0)});
        files.push_back({"cm32p_wave_ic19.rom", cm32p_wave_rom(1)});
        files.push_back({"cm32p_wave_ic20.rom", cm32p_wave_rom(2)});
        files.push_back({"cm32p_card.rom", cm32p_kit::card_dump()});
    }
    return files;
}

} // namespace cm64::kit
