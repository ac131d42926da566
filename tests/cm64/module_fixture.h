// The CM-64 family module through its own interface: the kit's files (changed as a case wants)
// offered by their documented names as a load offers them, MIDI in, render calls.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modules/cm64/cm64.h"
#include "modules/cm64/testkit/kit.h"

struct ModuleLoad {
    std::unique_ptr<modules::Module> module;
    bool ok = false;
    std::string message;
    modules::FileReport report;

    void send(const std::vector<uint8_t> &m) { ASSERT_EQ(module->midi_in(m.data(), int32_t(m.size())), int32_t(m.size())); }
    // 'frames' more frames in calls of 96.
    std::vector<int16_t> render(uint64_t frames)
    {
        std::vector<int16_t> out(size_t(2 * frames));
        for (uint64_t at = 0; at < frames; at += 96)
            module->render(out.data() + 2 * at, int32_t(std::min<uint64_t>(96, frames - at)));
        return out;
    }
    // A counter's value as a number (0 when missing).
    int64_t counter(const std::string &name) const
    {
        modules::Counters counters;
        module->counters(counters);
        for (const modules::Counter &c : counters.list())
            if (c.name == name)
                return std::stoll(c.value);
        return 0;
    }
};

inline ModuleLoad load_kit(const std::string &model,
                           const std::function<void(std::vector<cm64::kit::KitFile> &)> &change = nullptr)
{
    ModuleLoad l;
    l.module = cm64::make_module();
    std::vector<cm64::kit::KitFile> files = cm64::kit::kit_files(model);
    if (change)
        change(files);
    l.module->begin_load();
    for (cm64::kit::KitFile &f : files) {
        l.report.push_back({f.name, f.bytes.size(), "", ""});
        l.module->offer_file(f.bytes, l.report);
    }
    l.ok = l.module->load({}, l.report, l.message);
    return l;
}

// The kit's file of that name (a case changes it in place).
inline cm64::kit::KitFile &kit_file(std::vector<cm64::kit::KitFile> &files, const std::string &name)
{
    for (cm64::kit::KitFile &f : files)
        if (f.name == name)
            return f;
    ADD_FAILURE() << "no kit file " << name;
    return files.front();
}
