// The SC-88Pro front panel: the 16-character LCD line with its part field and six value
// fields, the 16 x 16 dot display, the power-on sequence, status messages and system-exclusive
// texts and pictures. It runs on the user-interface thread and meets the engine only through
// lock-free exchanges: engine status frames and display events in, panel commands out.
#pragma once

#include <atomic>
#include <cstdint>

#include "modules/common/triple_buffer.h"
#include "modules/sc88pro/data/control_rom_tables.h"

namespace gs88 {

// One part's status as the engine reports it. Each member is a byte or a byte array, so the 34
// bytes carry no padding and a part edit can reach a member by byte offset. The kField constants
// in panel_buttons.cpp repeat this order by hand: bank is byte 17 and program byte 18. Moving a
// member keeps the size, so the assertion below would not notice it.
struct StatusPart {
    uint8_t level, pan, reverb, chorus, delay, keyShift;
    uint8_t toneModify[8];
    uint8_t channel, port, drumMap, bank, program, bankLsb, defaultMap, msbIgnore;
    char name[12];
};
static_assert(sizeof(StatusPart) == 34);

// Index into one port's six bytes of StatusFrame::system, in the same order. Port B's byte lies
// six further on, so its reverb is byte 9.
enum SystemByte : int { kSysVolume, kSysPan, kSysKeyShift, kSysReverb, kSysChorus, kSysDelay };

struct StatusFrame {
    uint64_t sequence = 0;
    uint64_t time = 0;
    uint64_t commandCount = 0;
    uint8_t twoPort = 0;
    uint8_t userMapsDisabled = 0;
    uint8_t mapOverride = 0;
    StatusPart parts[32] = {};
    uint8_t system[12] = {}; // port A then port B: volume, pan, key shift, reverb, chorus, delay
    int32_t levels[32] = {};
};

// One message from the panel to the engine. With kind 0, word is a system-exclusive address and
// count says how many of data0 and data1 are sent there. The button code also pushes kinds 1, 3, 4
// and 5, which use word, data0, data1 or partOrPort as each needs and leave count at 0.
struct PanelCommand {
    uint8_t kind = 0;
    int32_t word = 0;
    uint8_t data0 = 0;
    uint8_t data1 = 0;
    uint8_t count = 0;
    uint8_t partOrPort = 0;
};

// A finished display page as a flat byte block: lit flag at 0, part field at 1, 16 text characters
// at 4, six three-character values from 20, dots at 38 and flags in the last two bytes, low byte
// first. The fields adjoin without room for terminators, so the character pointers must be read by
// length: value(5) covers bytes 35 to 37 and the dots follow at once.
struct LcdPage {
    uint8_t bytes[104];

    uint8_t lit() const { return bytes[0]; }
    const char *part() const { return reinterpret_cast<const char *>(bytes + 1); }
    const char *text() const { return reinterpret_cast<const char *>(bytes + 4); }
    const char *value(int i) const { return reinterpret_cast<const char *>(bytes + 20 + 3 * i); }
    const uint8_t *dots() const { return bytes + 38; }
    uint16_t flags() const { return uint16_t(bytes[102] | bytes[103] << 8); }
};

class FrontPanel {
public:
    static constexpr int kDisplayEvents = 16;
    static constexpr int kCommands = 256;
    static constexpr int kButtonEvents = 64;

    explicit FrontPanel(const ControlRomTables *tables);

    // Engine side.
    void postStatusMessage(int type, uint64_t due);
    void postDisplayData(uint32_t address, const uint8_t *data, int length, uint64_t due);
    bool popCommand(PanelCommand &out);
    void reset();
    // The engine fills the frame through this reference first and calls publishStatus() last, so
    // that the panel gets a complete frame.
    StatusFrame &statusBack() { return status_.back(); }
    void publishStatus() { status_.publish(); }
    std::atomic<uint64_t> engineClock{0};

    // User-interface side.
    void update();
    void readPage(LcdPage &out);
    bool postButton(int button, bool pressed, uint64_t due);

    // The panel's state, for tests.
    uint64_t panelTime() const { return time_; }
    uint32_t steps() const { return stepCount_; }
    bool booting() const { return booting_; }
    const StatusFrame &working() const { return work_; }
    int32_t lastMuteMask() const { return lastMask_; }
    uint32_t eventsPosted() const { return eventWrite_.load(std::memory_order_relaxed); }
    int lastStatusPosted() const { return lastStatus_; }
    int mode() const { return mode_; }
    int currentPart() const { return currentPart_; }
    bool sysexTextShown() const { return sysexActive_; }

private:
    struct DisplayEvent {
        uint8_t kind;
        uint8_t type;
        int32_t address;
        uint16_t length;
        uint64_t due;
        uint8_t data[640];
    };
    struct ButtonEvent {
        uint8_t button;
        uint8_t pressed;
        uint64_t due;
    };

    // State of one button between scans. held means down but not yet acted on, which is the time
    // when a pair can still form; repeating means that time has passed. paired marks a press used
    // up by a pair action. partnerPaired speeds up the repeat while a partner is held too, and
    // partner remembers whose flag to clear, 0xFF being none. stop halts the auto-repeat at a
    // limit or centre value.
    struct Button {
        uint8_t pressed = 0, previous = 0, held = 0, repeating = 0, paired = 0, partnerPaired = 0, stop = 0;
        uint8_t partner = 0xFF;
        int repeatDelay = 0;
    };
    // A value the panel has already shown for a command the engine may not have executed yet. It
    // is laid over the working frame for as long as its sequence is above the executed count.
    struct Override {
        uint64_t sequence;
        uint16_t field; // byte offset in the status frame
        uint8_t value;
    };

    void step(uint64_t t);
    // Buttons (panel_buttons.cpp).
    void scanButtons();
    static bool formsPair(int a, int b);
    void press(int b);
    // The steps of a press: system-parameter mode, confirm mode, the confirm-dialog shortcuts
    // while button 22 repeats (true when the press is taken) and normal mode.
    void pressSystemSetup(int b);
    void pressConfirm(int b);
    bool pressConfirmShortcut(int b);
    void pressNormal(int b);
    void release(int b);
    void pairAction(int a, int b);
    void partEdit(int offset, int field, int step, int minimum, int maximum, int stopAt, int button);
    void systemEdit(uint32_t address, int sysField, int step, int minimum, int maximum, int stopAt, int button);
    void sendValue(uint32_t address, uint8_t value);
    void sendTone(int block, int variation, int program);
    void selectMap(int map);
    void stepProgram(int direction);
    void stepVariation(int direction);
    void stepChannel(int direction, int button);
    void toneModifyEdit(int parameter, int direction, int button);
    void execute();
    void overrideField(uint16_t field, uint8_t value);
    void applyOverrides(uint64_t executed);
    bool portB() const { return currentPart_ >= 16; }
    uint32_t partAddress(int offset) const;
    uint32_t systemAddress(uint32_t address) const;
    int partMap(const StatusPart &e) const;
    void showStatus(int type);
    void applyDisplayData(const DisplayEvent &e);
    void pushCommand(const PanelCommand &c);
    void updateMeters();
    void buildPage(LcdPage &page);
    void drawPart(LcdPage &page);
    void drawAll(LcdPage &page);
    void drawDots(LcdPage &page);
    void systemRowText(int row, char out[17]) const;
    int partBlock(int p) const;

    const ControlRomTables *tables_;
    ButtonEvent buttonEvents_[kButtonEvents];
    std::atomic<uint32_t> buttonRead_{0}, buttonWrite_{0};
    PanelCommand commands_[kCommands];
    std::atomic<uint32_t> commandRead_{0}, commandWrite_{0};
    DisplayEvent events_[kDisplayEvents];
    std::atomic<uint32_t> eventRead_{0}, eventWrite_{0};
    modules::TripleBuffer<StatusFrame> status_;
    modules::TripleBuffer<LcdPage> pages_; // zero until the first page is built

    int lastStatus_ = -1;
    StatusFrame work_;
    uint64_t lastFrame_ = 0;
    uint64_t commandSequence_ = 0;
    uint64_t time_ = 0;
    uint32_t stepCount_ = 0;
    bool booting_ = true;
    bool powerOnKeysDone_ = false;
    Button buttons_[29];
    int mode_ = 0; // 0 normal, 1 confirm, 2 system parameters
    // Action awaiting confirmation, carried out by execute(): 0 pushes the kind 1 command, 1 sends
    // the GS reset, 2 and 3 send mode set with value 0 or 1.
    int confirmAction_ = 0;
    int systemRow_ = 0;
    int button0Hold_ = 0;
    int button0Steps_ = 0;
    bool othersSince0_ = false;
    bool othersSince22_ = false;
    Override overrides_[256] = {};
    int overrideWrite_ = 0;
    // Ranges from 0 to 31; 16 and above belong to port B.
    int currentPart_ = 0;
    bool allMode_ = false;
    bool allMute_ = false;
    bool partMute_[32] = {};
    bool solo_ = false;
    int32_t lastMask_ = 0;
    int valueTarget_ = 0;
    int toneModifyPage_ = 0;
    // Uses the two-port numbering of stepChannel: port times 17 plus channel, from 0 to 33.
    int allChannel_ = 16;
    int32_t systemValues_[13];
    int overlayTimer_ = 0;
    int variationTimer_ = 0;
    int delayTimer_ = 0;
    int pictureTimer_ = 0;
    bool delayFlag_ = false;
    // Exactly 16 characters, with no terminator.
    char overlay_[16] = {};
    char sysexText_[32] = {};
    int sysexLength_ = 0;
    int sysexCounter_ = 0;
    bool sysexActive_ = false;
    uint8_t pictures_[640] = {};
    int shownPicture_ = 1;
    int displayTime_ = 6;
    struct Meter {
        uint8_t bar, peak, shownPeak, timer;
    } meters_[32] = {};
};

} // namespace gs88
