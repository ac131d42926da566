/*
 * Simulates the front panel in steps of 768 samples and draws its LCD as a page of bytes. Display
 * events, button events and commands each pass through a ring with one writer and one reader.
 * update() takes the newest status frame and runs one step for each frame since the last call. A
 * step applies the events that are due, counts the timers down, sends a changed mute mask as a
 * command, moves the meters, then draws and publishes a page. readPage() picks up the newest
 * published page, so drawing and reading never share a buffer directly.
 */
#include "modules/sc88pro/panel/front_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "modules/sc88pro/engine/gs_addresses.h"

namespace gs88 {

namespace {

// For a row with names, the value less 'minimum' is the index into 'names', so the list needs
// maximum - minimum + 1 entries.
struct SystemParameter {
    const char *name;
    int minimum, maximum, defaultValue;
    const char *const *names; // null: numbers (row 0: note names)
};

constexpr const char *kDisplayNames[] = {"Type1", "Type2", "Type3", "Type4", "Type5", "Type6", "Type7", "Type8"};
constexpr const char *kPeakNames[] = {"Off", "Type1", "Type2", "Type3"};
constexpr const char *kOffOn[] = {"Off", "On"};
constexpr const char *kInB[] = {"Rear", "Front"};
constexpr const char *kOutThru[] = {"OUT", "THRU"};
constexpr const char *kInMode[] = {"Standard"};
constexpr const char *kOutMode[] = {"Sel"};

constexpr SystemParameter kSystemParameters[13] = {
    {"Prevw Note", 0, 127, 69, nullptr},   {"Prevw Velo", 1, 127, 100, nullptr}, {"Display", 0, 7, 0, kDisplayNames},
    {"Peak Hold", 0, 3, 1, kPeakNames},    {"LCD Contrast", 1, 16, 8, nullptr},  {"Backup", 0, 1, 1, kOffOn},
    {"IN B Sel.", 0, 1, 0, kInB},          {"OUT/THRU", 0, 1, 0, kOutThru},      {"InMode", 0, 0, 0, kInMode},
    {"Rx Sys.Mode", 0, 1, 1, kOffOn},      {"Sys.OUTMode", 0, 0, 0, kOutMode},   {"Assign Lock", 0, 1, 0, kOffOn},
    {"P.Load Init", 0, 1, 1, kOffOn},
};

constexpr const char *kNoteNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};

constexpr const char *kStatusTexts[5] = {" No INSTRUMENT  ", "  No DRUM SET   ", "Check Sum Error ",
                                          "    Mode 1      ", "    Mode 2      "};

// The distance between two status frames; update() uses it to work out the time of frames it did
// not see.
constexpr int kStepSamples = 768;

// Copies exactly n characters and does not stop at a terminator, so 'text' must hold at least n.
void put(uint8_t *at, const char *text, int n)
{
    for (int i = 0; i < n; ++i)
        at[i] = uint8_t(text[i]);
}

// A value field of three characters.
void number3(uint8_t *at, int v)
{
    // The clamp keeps the result at exactly three characters: -99 and 999 are the widest values
    // that fit, and %3d pads shorter ones on the left.
    char b[8];
    std::snprintf(b, sizeof b, "%3d", std::clamp(v, -99, 999));
    put(at, b, 3);
}

// A sign and two digits, the tens blank below 10: 'L' with 7 gives "L 7", with 37 "L37". A
// hundreds digit would be dropped.
void distance(uint8_t *at, char sign, int d)
{
    at[0] = uint8_t(sign);
    at[1] = d >= 10 ? uint8_t('0' + d / 10 % 10) : ' ';
    at[2] = uint8_t('0' + d % 10);
}

void panField(uint8_t *at, int v)
{
    // 0 is random and 64 the centre. The rest is the distance from 64: 1 gives "L63", 127 gives
    // "R63".
    if (v == 0)
        put(at, "Rnd", 3);
    else if (v == 64)
        put(at, "  0", 3);
    else
        distance(at, v < 64 ? 'L' : 'R', v < 64 ? 64 - v : v - 64);
}

void keyShiftField(uint8_t *at, int v)
{
    // Semitones around 64: 52 gives "-12" and 76 "+12". No shift puts character code 17 in the
    // place of the sign.
    if (v == 64)
        distance(at, char(17), 0);
    else
        distance(at, v < 64 ? '-' : '+', v < 64 ? 64 - v : v - 64);
}

void channelField(uint8_t *at, int port, int channel)
{
    at[0] = port ? 'B' : 'A';
    // Channels count from 0, so 9 is shown as "10"; 16 and above mean no channel and show dashes.
    if (channel >= 16) {
        at[1] = at[2] = '-';
    } else {
        at[1] = channel + 1 >= 10 ? uint8_t('0' + (channel + 1) / 10) : ' ';
        at[2] = uint8_t('0' + (channel + 1) % 10);
    }
}

} // namespace

FrontPanel::FrontPanel(const ControlRomTables *tables) : tables_(tables)
{
    // The settings take their defaults only here. reset() leaves them alone, so they outlive it.
    for (int i = 0; i < 13; ++i)
        systemValues_[i] = kSystemParameters[i].defaultValue;
}

void FrontPanel::reset()
{
    // Moving the read index up to the write index discards the display events still queued.
    eventRead_.store(eventWrite_.load(std::memory_order_acquire), std::memory_order_release);
    booting_ = true;
    mode_ = 0;
    pictureTimer_ = 0;
    valueTarget_ = 0;
    currentPart_ = 0;
    allMode_ = allMute_ = solo_ = false;
    std::fill(std::begin(partMute_), std::end(partMute_), false);
    variationTimer_ = delayTimer_ = 0;
    delayFlag_ = false;
    sysexActive_ = false;
    sysexLength_ = sysexCounter_ = 0;
    for (Meter &m : meters_)
        m.peak = m.shownPeak = m.timer = 0;
}

void FrontPanel::postStatusMessage(int type, uint64_t due)
{
    uint32_t w = eventWrite_.load(std::memory_order_relaxed);
    // Both indices run freely and only their unsigned difference counts, which stays right when
    // they wrap. A full ring drops the new event rather than overwrite one that may be in use.
    if (w - eventRead_.load(std::memory_order_acquire) >= kDisplayEvents)
        return;
    DisplayEvent &e = events_[w % kDisplayEvents];
    lastStatus_ = type;
    e.kind = 1;
    e.type = uint8_t(type);
    e.address = 0;
    e.length = 0;
    e.due = due;
    // The release store comes last: a reader that sees the new index also sees the finished slot.
    eventWrite_.store(w + 1, std::memory_order_release);
}

void FrontPanel::postDisplayData(uint32_t address, const uint8_t *data, int length, uint64_t due)
{
    uint32_t w = eventWrite_.load(std::memory_order_relaxed);
    if (w - eventRead_.load(std::memory_order_acquire) >= kDisplayEvents)
        return;
    DisplayEvent &e = events_[w % kDisplayEvents];
    e.kind = 0;
    e.type = 0;
    e.address = int32_t(address & 0x1FFFFF);
    // 640 bytes are all ten pictures of 64 bytes, the longest data the display takes. With length
    // 0 the copy is skipped and 'data' is not read.
    e.length = uint16_t(std::clamp(length, 0, 640));
    if (e.length)
        std::memcpy(e.data, data, e.length);
    e.due = due;
    eventWrite_.store(w + 1, std::memory_order_release);
}

bool FrontPanel::popCommand(PanelCommand &out)
{
    uint32_t r = commandRead_.load(std::memory_order_relaxed);
    if (r == commandWrite_.load(std::memory_order_acquire))
        return false;
    // The copy has to come before the index moves on, since the writer may refill the slot right
    // after that.
    out = commands_[r % kCommands];
    commandRead_.store(r + 1, std::memory_order_release);
    return true;
}

void FrontPanel::pushCommand(const PanelCommand &c)
{
    uint32_t w = commandWrite_.load(std::memory_order_relaxed);
    if (w - commandRead_.load(std::memory_order_acquire) >= kCommands)
        return;
    commands_[w % kCommands] = c;
    commandWrite_.store(w + 1, std::memory_order_release);
    // Counts queued commands only; one dropped for a full ring returns above and does not count.
    ++commandSequence_;
}

bool FrontPanel::postButton(int button, bool pressed, uint64_t due)
{
    // Returns false for a number outside 0-28 and for a full ring, so the caller can tell that the
    // press was not taken.
    if (button < 0 || button >= 29)
        return false;
    uint32_t w = buttonWrite_.load(std::memory_order_relaxed);
    if (w - buttonRead_.load(std::memory_order_acquire) >= kButtonEvents)
        return false;
    buttonEvents_[w % kButtonEvents] = {uint8_t(button), uint8_t(pressed ? 1 : 0), due};
    buttonWrite_.store(w + 1, std::memory_order_release);
    return true;
}

void FrontPanel::update()
{
    status_.take();
    const StatusFrame &frame = status_.front();
    const uint64_t n = frame.sequence;
    uint64_t m = lastFrame_;
    // After a long pause only the last 250 frames are replayed: with lastFrame_ 0 and n 1000 the
    // steps start at frame 751.
    if (m < n && n - m > 250)
        m = n - 250;
    while (m < n) {
        ++m;
        // Copied anew for each step, so the overrides are always laid over the plain frame and
        // never over the result of the step before.
        work_ = frame;
        applyOverrides(frame.commandCount);
        // Each step gets the time of its own frame, counted back from the newest: with lastFrame_
        // 7 and n 10 the steps run at time - 1536, time - 768 and time.
        step(frame.time - (n - m) * kStepSamples);
    }
    // A sequence below lastFrame_ runs no step and does not move it back.
    lastFrame_ = std::max(lastFrame_, n);
}

void FrontPanel::readPage(LcdPage &out)
{
    pages_.take();
    out = pages_.front();
}

void FrontPanel::showStatus(int type)
{
    if (type < 0 || type > 4)
        return;
    std::memcpy(overlay_, kStatusTexts[type], 16);
    // step() counts this down once before it draws, so the text stands on 39 pages unless another
    // replaces it.
    overlayTimer_ = 40;
}

void FrontPanel::applyDisplayData(const DisplayEvent &e)
{
    const uint32_t a = uint32_t(e.address);
    if (a >= kGsDisplayText && a <= kGsDisplayTextEnd) {
        // The low seven bits are the position in the 32-character text. Text sent in pieces adds
        // up: four characters at position 16 make the length 20, and what stood before them stays.
        int position = int(a & 0x7F);
        if (position < 32) {
            int n = std::min<int>(e.length, 32 - position);
            for (int i = 0; i < n; ++i)
                sysexText_[position + i] = e.data[i] <= 0x20 ? ' ' : char(e.data[i]);
        }
        sysexLength_ = std::min(position + int(e.length), 32);
        sysexCounter_ = 0;
        // An empty text at position 0 ends the message at once.
        sysexActive_ = position + int(e.length) > 0;
    } else if (a >= kGsDisplayPictures && a <= kGsDisplayPicturesEnd) {
        // Two pictures share each 128-byte block and blocks count from 1: block 1 offset 64 is
        // index 64, the start of picture 2, and block 5 offset 127 is 639, the last byte.
        int index = int((a >> 8) & 0x7F) * 128 + int(a & 0x7F) - 128;
        for (int i = 0; i < e.length; ++i, ++index) {
            // A byte holds five dots, so one above 31 is not a picture row; it ends the transfer,
            // and the bytes before it stay.
            if (index < 0 || index >= 640 || e.data[i] > 31)
                break;
            pictures_[index] = e.data[i];
            // New data for the picture on show restarts its time.
            if (index / 64 == shownPicture_ - 1)
                pictureTimer_ = displayTime_ * 20;
        }
    } else if (a == kGsDisplayPicture) {
        if (e.length >= 1) {
            int v = e.data[0];
            // 0 takes the picture off, 1-10 choose one and start its time, and higher numbers are
            // ignored.
            if (v == 0) {
                pictureTimer_ = 0;
            } else if (v <= 10) {
                shownPicture_ = v;
                pictureTimer_ = displayTime_ * 20;
            }
        }
    } else if (a == kGsDisplayTime) {
        if (e.length >= 1 && e.data[0] <= 16)
            displayTime_ = std::min<int>(e.data[0], 15);
    }
}

int FrontPanel::partBlock(int p) const
{
    // Status frames, meters and the mute mask are ordered by block, with part 10 first: p 9 is
    // block 0, p 0 is block 1, p 8 is block 9, and p 10 is block 10. The second port adds 16, so p
    // 25 is block 16.
    int number = p % 16 + 1;
    int b = number == 10 ? 0 : number < 10 ? number : number - 1;
    return (p / 16) * 16 + b;
}

void FrontPanel::step(uint64_t t)
{
    time_ = t;
    ++stepCount_;
    for (;;) {
        uint32_t r = eventRead_.load(std::memory_order_relaxed);
        if (r == eventWrite_.load(std::memory_order_acquire))
            break;
        const DisplayEvent &e = events_[r % kDisplayEvents];
        // Events leave in queue order, so one that is not due yet also holds back those behind it.
        if (e.due > t)
            break;
        if (e.kind == 1)
            showStatus(e.type);
        else
            applyDisplayData(e);
        // Only now may the writer reuse the slot, as 'e' refers into it.
        eventRead_.store(r + 1, std::memory_order_release);
    }
    for (;;) {
        uint32_t r = buttonRead_.load(std::memory_order_relaxed);
        if (r == buttonWrite_.load(std::memory_order_acquire))
            break;
        const ButtonEvent &e = buttonEvents_[r % kButtonEvents];
        if (e.due > t)
            break;
        buttons_[e.button].pressed = e.pressed;
        buttonRead_.store(r + 1, std::memory_order_release);
    }
    // Buttons held at power-on are looked at once, after the button events up to this time are
    // applied. 17 and 18 choose the IN B setting, 9 and 10 OUT/THRU, where the higher number wins
    // if both are held; 13 skips the boot screens.
    if (booting_ && !powerOnKeysDone_ && t > 4799) {
        powerOnKeysDone_ = true;
        if (buttons_[17].pressed || buttons_[18].pressed)
            systemValues_[6] = buttons_[18].pressed;
        if (buttons_[9].pressed || buttons_[10].pressed)
            systemValues_[7] = buttons_[10].pressed;
        if (buttons_[13].pressed)
            booting_ = false;
    }
    if (booting_ && t > 140959)
        booting_ = false;
    scanButtons();
    if (variationTimer_ > 0)
        --variationTimer_;
    if (delayTimer_ > 0)
        --delayTimer_;
    if (overlayTimer_ > 0)
        --overlayTimer_;
    if (pictureTimer_ > 0)
        --pictureTimer_;
    const Button &zero = buttons_[0];
    if (zero.repeating && !zero.paired && !booting_) {
        // Once the count passes 22 in mode 0, the flag makes the page show the delay in place of
        // the key shift.
        if (++button0Hold_ > 22 && mode_ == 0)
            delayFlag_ = true;
    }
    if (sysexActive_) {
        ++sysexCounter_;
        // A text of up to 16 characters stands still for 123 steps. A longer one moves a column
        // every 12 steps through its length plus 17 columns: 32 characters take 49 * 12 = 588
        // steps.
        int limit = sysexLength_ > 16 ? (sysexLength_ + 17) * 12 : 123;
        if (sysexCounter_ > limit)
            sysexActive_ = false;
    }
    // Mute mask.
    int32_t mask = 0;
    if (allMute_) {
        mask = -1;
    } else {
        // The mask has one bit per block, not per part: muting p 0 sets bit 1 and muting p 9 sets
        // bit 0. Solo mutes every part but the current one.
        for (int p = 0; p < 32; ++p) {
            bool muted = partMute_[p] || (solo_ && p != currentPart_);
            if (muted)
                mask |= int32_t(1u << partBlock(p));
        }
    }
    // A command goes out only for a changed mask, so the steps do not fill the ring with repeats.
    if (mask != lastMask_) {
        PanelCommand c;
        c.kind = 2;
        c.word = mask;
        pushCommand(c);
        lastMask_ = mask;
    }
    updateMeters();
    buildPage(pages_.back());
    pages_.publish();
}

void FrontPanel::updateMeters()
{
    const int peakHold = systemValues_[3];
    for (int b = 0; b < 32; ++b) {
        int32_t L = work_.levels[b];
        // Low levels rise a row per 1024, higher ones per 2048: 1 gives 1, 3839 gives (14 + 5) >>
        // 2 = 4, 3840 gives (15 + 26) >> 3 = 5, 24063 gives 14, and anything above gives 15.
        int bar = L <= 0 ? 0 : L <= 3839 ? ((L >> 8) + 5) >> 2 : L <= 24063 ? ((L >> 8) + 26) >> 3 : 15;
        Meter &m = meters_[b];
        m.bar = uint8_t(std::clamp(bar, 0, 15));
        if (peakHold == 0)
            continue;
        if (m.bar > m.peak) {
            m.peak = m.shownPeak = m.bar;
            // A new peak holds for 40 steps, then changes every 8. Type1 lets it fall a row at a
            // time, Type2 removes it, and Type3 sends the mark upwards while 'peak' falls unseen,
            // so that a lower bar can set a new mark. At 16 the mark has left the top and is no
            // longer drawn.
            m.timer = 40;
        } else if (m.timer > 0 && --m.timer == 0) {
            m.timer = 8;
            if (peakHold == 2) {
                m.peak = m.shownPeak = 0;
            } else {
                if (m.peak > 0)
                    --m.peak;
                if (peakHold == 1)
                    m.shownPeak = m.peak;
                else if (m.shownPeak > 0 && m.shownPeak < 16)
                    ++m.shownPeak;
            }
        }
    }
}

void FrontPanel::systemRowText(int row, char out[17]) const
{
    const SystemParameter &s = kSystemParameters[row];
    char prefix[24];
    std::snprintf(prefix, sizeof prefix, "%%%s:", s.name);
    char value[16];
    int v = systemValues_[row];
    // Note 69 gives kNoteNames[9] and 69 / 12 - 1 = 4, so "A4".
    if (row == 0)
        std::snprintf(value, sizeof value, "%s%d", kNoteNames[v % 12], v / 12 - 1);
    else if (s.names)
        std::snprintf(value, sizeof value, "%s", s.names[std::clamp(v, s.minimum, s.maximum) - s.minimum]);
    else
        std::snprintf(value, sizeof value, "%d", v);
    // The value is set flush right in what the name leaves of 16 columns: "%IN B Sel.:" takes 11,
    // so "Rear" is padded to 5.
    int width = 16 - int(std::strlen(prefix));
    char line[48];
    std::snprintf(line, sizeof line, "%s%*s", prefix, std::max(width, 0), value);
    std::memset(out, ' ', 16);
    std::memcpy(out, line, std::min<size_t>(16, std::strlen(line)));
    out[16] = 0;
}

void FrontPanel::drawPart(LcdPage &page)
{
    // Byte 0 is the on flag, 1-3 the part, 4-19 the text and 20-37 six fields of three characters.
    // The dots follow from 38 and the flags at 102 and 103.
    uint8_t *bytes = page.bytes;
    const int p = currentPart_;
    const int block = partBlock(p);
    const StatusPart &e = work_.parts[block];
    bytes[1] = p / 16 ? 'B' : 'A';
    bytes[2] = uint8_t('0' + (p % 16 + 1) / 10);
    bytes[3] = uint8_t('0' + (p % 16 + 1) % 10);
    uint8_t *text = bytes + 4;
    const bool variation = variationTimer_ > 0;
    char digits[8];
    // While the variation timer runs the number is the bank as it stands; otherwise it is the
    // program counted from 1, so program 0 shows "001".
    std::snprintf(digits, sizeof digits, "%03d", variation ? int(e.bank) : int(e.program) + 1);
    put(text, digits, 3);
    char marker = ' ';
    // The first match wins: a drum part keeps '*' whatever its bank, and '_' can appear only with
    // bank 0.
    if (e.drumMap)
        marker = '*';
    else if (variation)
        marker = '/';
    else if (e.bank >= 1 && e.bank <= 125)
        marker = '+';
    else if (e.bank >= 126)
        marker = '#';
    else if (e.msbIgnore)
        marker = '_';
    text[3] = uint8_t(marker);
    // The override comes before the part's own bank LSB, and that before the default map. Maps 1
    // and 2 spend a column on their mark, which leaves 11 for the name.
    int map = work_.mapOverride ? work_.mapOverride : e.bankLsb ? e.bankLsb : e.defaultMap;
    if (map == 1 || map == 2) {
        text[4] = map == 1 ? '"' : '\'';
        put(text + 5, e.name, 11);
    } else {
        put(text + 4, e.name, 12);
    }
    if (toneModifyPage_ > 0) {
        static constexpr const char *kLabels[4] = {"", "Vib.", "Fil.", "Env."};
        static constexpr int kParameters[4][3] = {{0, 0, 0}, {0, 1, 7}, {2, 3, -1}, {4, 5, 6}};
        std::memset(text, ' ', 16);
        put(text, kLabels[toneModifyPage_], 4);
        for (int i = 0; i < 3; ++i) {
            // The page's three parameters each take four columns after the label; -1 leaves the
            // cell blank, as page 2 has only two.
            int k = kParameters[toneModifyPage_][i];
            if (k < 0)
                continue;
            uint8_t *at = text + 4 + 4 * i;
            at[0] = '|';
            int v = e.toneModify[k];
            if (v == 64)
                distance(at + 1, char(17), 0);
            else
                distance(at + 1, v < 64 ? '-' : '+', v < 64 ? 64 - v : v - 64);
        }
    }
    number3(bytes + 20, e.level);
    panField(bytes + 23, e.pan);
    number3(bytes + 26, e.chorus);
    number3(bytes + 29, e.reverb);
    if (delayTimer_ > 0 || delayFlag_)
        number3(bytes + 32, e.delay);
    else
        keyShiftField(bytes + 32, e.keyShift);
    channelField(bytes + 35, e.port, e.channel);
}

void FrontPanel::drawAll(LcdPage &page)
{
    uint8_t *bytes = page.bytes;
    put(bytes + 1, "ALL", 3);
    put(bytes + 4, "- SOUND Canvas -", 16);
    const bool portB = work_.twoPort && currentPart_ >= 16;
    // The second port's system values lie six entries after the first port's.
    const uint8_t *sys = work_.system + (portB ? 6 : 0);
    number3(bytes + 20, sys[kSysVolume]);
    panField(bytes + 23, sys[kSysPan]);
    number3(bytes + 26, sys[kSysChorus]);
    number3(bytes + 29, sys[kSysReverb]);
    if (delayTimer_ > 0 || delayFlag_)
        number3(bytes + 32, sys[kSysDelay]);
    else
        keyShiftField(bytes + 32, sys[kSysKeyShift]);
    // Each port has 17 values, the last meaning no channel: 26 is port B with 26 % 17 = 9, shown
    // as "B10", and 16 shows "A--".
    channelField(bytes + 35, allChannel_ >= 17, allChannel_ % 17);
}

void FrontPanel::drawDots(LcdPage &page)
{
    bool cells[16][16] = {};
    const int port = currentPart_ / 16;
    const int display = systemValues_[2];
    if (pictureTimer_ > 0) {
        const uint8_t *picture = pictures_ + (shownPicture_ - 1) * 64;
        for (int k = 0; k < 64; ++k) {
            // A picture is four groups of 16 rows, five dots to a byte with bit 4 leftmost. Column
            // 15 is the only one the last group fills; its other bits are off the grid.
            int row = k % 16, group = k / 16;
            for (int bit = 0; bit < 5; ++bit) {
                int col = group * 5 + bit;
                if (col < 16 && (picture[k] >> (4 - bit)) & 1)
                    cells[row][col] = true;
            }
        }
    } else if (valueTarget_ > 0) {
        for (int col = 0; col < 16; ++col) {
            const StatusPart &e = work_.parts[partBlock(port * 16 + col)];
            int v = 0;
            switch (valueTarget_) {
            case 1: v = e.level; break;
            case 2: v = e.pan; break;
            case 3: v = e.reverb; break;
            case 4: v = e.chorus; break;
            case 5: v = e.keyShift; break;
            case 6: v = e.channel; break;
            case 8: v = e.delay; break;
            default: break;
            }
            switch (valueTarget_) {
            case 1:
            case 3:
            case 4:
            case 8:
                // A value of 0 lights nothing, 1 lights the bottom row, and 127 lights 127 / 8 + 1
                // = 16 rows.
                if (v != 0)
                    for (int r = 15; r >= 15 - v / 8; --r)
                        cells[r][col] = true;
                break;
            case 2:
                // The centre lights the two middle rows and 0, random, none. Left goes up and
                // right goes down: 63 lights row 7 and 1 row 0, while 65 lights row 8 and 127 row
                // 15.
                if (v == 64) {
                    cells[7][col] = cells[8][col] = true;
                } else if (v != 0) {
                    int x = 127 - v;
                    cells[std::clamp(15 - ((x + (x < 65 ? 1 : 0)) >> 3), 0, 15)][col] = true;
                }
                break;
            case 5:
                if (v == 64)
                    cells[7][col] = cells[8][col] = true;
                else
                    cells[std::clamp(15 - ((((v * 688149) >> 21) - 13) & 31), 0, 15)][col] = true;
                break;
            case 6:
                if (v != 16)
                    cells[std::clamp(15 - v, 0, 15)][col] = true;
                break;
            default: cells[15][col] = true; break;
            }
        }
    } else if (!allMute_) {
        for (int col = 0; col < 16; ++col) {
            const int p = port * 16 + col;
            const int block = partBlock(p);
            if (partMute_[p])
                continue;
            // Solo leaves only the current part's column, which blinks: 12 steps on, 12 off.
            if (solo_ && (p != currentPart_ || (stepCount_ % 24) > 11))
                continue;
            const Meter &m = meters_[block];
            auto row = [&](int r) { return (display & 2) ? 15 - r : r; };
            // Display type bits: 1 draws a single dot instead of a bar, 2 turns the meters upside
            // down, and 4, applied further down, inverts the whole grid, pictures and values
            // included.
            if (display & 1) {
                cells[row(15 - m.bar)][col] = true;
            } else {
                for (int r = 15; r >= 15 - m.bar; --r)
                    cells[row(r)][col] = true;
            }
            if (systemValues_[3] != 0 && m.shownPeak >= 1 && m.shownPeak <= 15)
                cells[row(15 - m.shownPeak)][col] = true;
        }
    }
    if (display & 4)
        for (auto &r : cells)
            for (bool &c : r)
                c = !c;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            // Two-port mode inverts the dots as well, so together with display bit 4 the two
            // cancel out.
            if (cells[r][c] != (work_.twoPort != 0)) {
                // Each group of five columns has eight bytes for the upper half, then eight for
                // the lower. Row 9, column 12 is 38 + (2 * 2 + 1) * 8 + 1 = 79, bit 2. Bits are
                // only added, so the page must have been zeroed.
                int at = 38 + ((c / 5) * 2 + (r > 7 ? 1 : 0)) * 8 + (r % 8);
                page.bytes[at] |= uint8_t(1 << (4 - c % 5));
            }
        }
    }
}

void FrontPanel::buildPage(LcdPage &page)
{
    std::memset(page.bytes, 0, sizeof page.bytes);
    std::memset(page.bytes + 1, ' ', 3 + 16 + 18);
    const uint64_t t = time_;
    if (booting_) {
        // The boot screens go by time alone: blank, the mode, the computer switch, then system
        // rows 6, 7 and 8. The early return leaves dots and flags at zero.
        page.bytes[0] = t > 4799 ? 1 : 0;
        const char *text = nullptr;
        char row[17];
        if (t < 5760)
            text = nullptr;
        else if (t <= 32319)
            text = work_.twoPort ? kStatusTexts[4] : kStatusTexts[3];
        else if (t <= 58559)
            text = "COMPUTER SW:MIDI";
        else {
            systemRowText(t <= 85439 ? 6 : t <= 109919 ? 7 : 8, row);
            text = row;
        }
        if (text)
            put(page.bytes + 4, text, 16);
        return;
    }
    page.bytes[0] = 1;
    if (allMode_)
        drawAll(page);
    else
        drawPart(page);
    // The field being edited is blanked for the last 12 of every 36 steps. kField gives its place
    // on the page by valueTarget_, and 7 stands for the whole text.
    if (valueTarget_ > 0 && (stepCount_ % 36) > 23) {
        static constexpr int kField[9] = {-1, 20, 23, 29, 26, 32, 35, 4, 32};
        int at = kField[valueTarget_];
        if (at == 4)
            std::memset(page.bytes + 4, ' ', 16);
        else if (at > 0)
            std::memset(page.bytes + at, ' ', 3);
    }
    uint8_t *text = page.bytes + 4;
    // Each layer covers the one before: overlay, then the system row or the question, then the
    // message on top.
    if (overlayTimer_ > 0)
        put(text, overlay_, 16);
    if (mode_ == 2) {
        char row[17];
        systemRowText(systemRow_, row);
        put(text, row, 16);
    } else if (mode_ == 1) {
        static constexpr const char *kConfirm[4] = {"Init GM,   Sure?", "Init GS,   Sure?", "Set Mode1, Sure?",
                                                    "Set Mode2, Sure?"};
        put(text, kConfirm[confirmAction_ & 3], 16);
    }
    if (sysexActive_) {
        uint8_t line[16];
        std::memcpy(line, text, 16);
        if (sysexLength_ <= 16) {
            std::memset(text, ' ', 16);
            // Centres the text: 5 characters start at column 6, 16 at column 0.
            int offset = (17 - sysexLength_) / 2;
            for (int i = 0; i < sysexLength_ && offset + i < 16; ++i)
                text[offset + i] = uint8_t(sysexText_[i]);
        } else {
            // The moving text is framed by the row it covers: that row, '<', the message, '<', the
            // row again. It slides in over the row and gives way to it at the end.
            uint8_t sequence[16 + 1 + 32 + 1 + 16];
            int n = 0;
            for (int i = 0; i < 16; ++i)
                sequence[n++] = line[i];
            sequence[n++] = '<';
            for (int i = 0; i < sysexLength_; ++i)
                sequence[n++] = uint8_t(sysexText_[i]);
            sequence[n++] = '<';
            for (int i = 0; i < 16; ++i)
                sequence[n++] = line[i];
            // Counts 1-12 give offset 1 and 13-24 offset 2. For 32 characters the last is 49, one
            // column before the plain row returns.
            int o = sysexCounter_ == 0 ? 0 : (sysexCounter_ - 1) / 12 + 1;
            for (int i = 0; i < 16; ++i)
                text[i] = sequence[std::min(i + o, n - 1)];
        }
    }
    drawDots(page);
    uint16_t flags = 0;
    if (allMode_)
        flags |= 1;
    bool mute = allMode_ ? allMute_ : partMute_[currentPart_];
    // Under solo the mute flag blinks in place of showing the part's own state.
    if (solo_)
        mute = (stepCount_ % 24) <= 11;
    if (mute)
        flags |= 2;
    int map = allMode_ ? work_.mapOverride : 0;
    if (!allMode_) {
        const StatusPart &e = work_.parts[partBlock(currentPart_)];
        map = e.bankLsb ? e.bankLsb : e.defaultMap;
    }
    if (map == 1)
        flags |= 4;
    else if (map == 2)
        flags |= 8;
    // Tone modify pages 1, 2 and 3 set bits 4, 5 and 6.
    if (toneModifyPage_ > 0)
        flags |= uint16_t(0x10 << (toneModifyPage_ - 1));
    // While a question stands, the first two flags blink together and the two map flags are off.
    if (mode_ == 1) {
        flags &= uint16_t(~(1 | 2 | 4 | 8));
        if ((stepCount_ % 24) < 12)
            flags |= 1 | 2;
    }
    page.bytes[102] = uint8_t(flags);
    page.bytes[103] = uint8_t(flags >> 8);
}

} // namespace gs88
