/*
 * Draws a module's file report as a foldable ImGui list. The report is fetched anew on each draw,
 * and the start of a file's verdict text picks its colour, so the wording of the verdicts matters
 * here.
 */
#include "ui/midi_file_list.h"

#include <cfloat>
#include <vector>

#include <imgui.h>

#include "host/synth/file_report.h"
#include "host/synth/synth_host.h"

namespace {

const ImVec4 kTaken(0.6f, 0.9f, 0.6f, 1.0f);
const ImVec4 kNotUsed(0.7f, 0.7f, 0.7f, 1.0f);
const ImVec4 kRefused(1.0f, 0.6f, 0.2f, 1.0f);

} // namespace

FileVerdict ui_midi_file_verdict(const std::string &verdict)
{
    // Both tests look at the start of the text; a verdict with neither beginning, even an empty
    // one, counts as taken.
    if (verdict.rfind("refused", 0) == 0)
        return FileVerdict::Refused;
    if (verdict.rfind("not used", 0) == 0)
        return FileVerdict::NotUsed;
    return FileVerdict::Taken;
}

std::string ui_midi_file_field(const SynthFileLine &line)
{
    if (line.no_file)
        return "no file, not read";
    std::string size = std::to_string(line.size) + (line.size == 1 ? " byte" : " bytes");
    return line.sha256.empty() ? size + ", not read" : line.sha256 + "  " + size;
}

void ui_midi_file_list(int32_t kind)
{
    if (kind < 1)
        return;
    std::vector<SynthFileLine> files = synth_file_report(kind);
    if (files.empty())
        return;
    // ImGui takes the identity from the part after ###, so the list stays open or closed when the
    // count changes.
    std::string title = "FILES (" + std::to_string(files.size()) + ")###midi_files";
    if (!ImGui::TreeNodeEx(title.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
        return;
    for (size_t i = 0; i < files.size(); ++i) {
        const SynthFileLine &line = files[i];
        // The "##file" field has the same label in each row, and the index keeps their identities
        // apart.
        ImGui::PushID(int(i));
        ImGui::TextUnformatted(line.name.c_str());
        if (!line.no_file) {
            ImGui::SameLine();
            ImGui::TextDisabled("%s", modules::byte_count(line.size).c_str());
        }
        const FileVerdict verdict = ui_midi_file_verdict(line.verdict);
        ImGui::PushStyleColor(ImGuiCol_Text, verdict == FileVerdict::Taken     ? kTaken
                                             : verdict == FileVerdict::Refused ? kRefused
                                                                               : kNotUsed);
        ImGui::TextWrapped("%s", line.verdict.c_str());
        ImGui::PopStyleColor();
        std::string field = ui_midi_file_field(line);
        ImGui::SetNextItemWidth(-FLT_MIN);
        // InputText wants a writable buffer and its size with the terminator, hence the local
        // copy, even though the field is read-only.
        ImGui::InputText("##file", field.data(), field.size() + 1, ImGuiInputTextFlags_ReadOnly);
        ImGui::PopID();
    }
    ImGui::TreePop();
}
