#include "machine/devices/keyboard.h"

#include "machine/devices/mfp.h"

namespace x68k {

namespace {

constexpr uint32_t kRsrIndex = 21; // MFP receiver status register (word index)

bool neverRepeats(int code) { return (code >= 0x70 && code <= 0x73) || (code >= 0x5A && code <= 0x60); }

} // namespace

void Keyboard::init(EventTable *events, Mfp *mfp, const x68k_host_ops *ops)
{
    events_ = events;
    mfp_ = mfp;
    ops_ = ops;
    slot_ = events->add(&Keyboard::sendNext, this);
    write_ = read_ = 0;
    dropped_ = highest_ = sent_ = 0;
    recentIndex_ = 0;
    enabled_ = false;
    repeatDelay_ = 500000;
    repeatInterval_ = 110000;
    repeatKey_ = 0;
}

void Keyboard::push(uint8_t byte)
{
    if (uint8_t(write_ + 1) == read_) {
        ++dropped_;
        return;
    }
    queue_[write_++] = byte;
    uint32_t fill = uint8_t(write_ - read_);
    if (fill > highest_)
        highest_ = fill;
    kick();
}

void Keyboard::kick()
{
    if (enabled_ && write_ != read_ && events_ && !events_->armed(slot_))
        events_->schedule(slot_, 0, 0);
}

void Keyboard::key(int code, bool pressed)
{
    if (code < 1 || code > 115)
        return;
    if (pressed) {
        push(uint8_t(code));
        if (!neverRepeats(code) && ops_ && ops_->now_us) {
            repeatKey_ = uint8_t(code);
            nextRepeat_ = ops_->now_us() + repeatDelay_;
        }
    } else {
        if (code == repeatKey_)
            repeatKey_ = 0;
        push(uint8_t(code | 0x80));
    }
}

void Keyboard::repeatTick()
{
    if (!repeatKey_ || !ops_ || !ops_->now_us)
        return;
    uint64_t t = ops_->now_us();
    if (t < nextRepeat_)
        return;
    push(repeatKey_);
    nextRepeat_ += repeatInterval_;
    if (t >= nextRepeat_)
        nextRepeat_ = t + repeatInterval_; // repeats lost to a slow frame are not made up
}

void Keyboard::command(uint8_t b)
{
    if (b >= 0x48 && b <= 0x4F) {
        enabled_ = (b & 1) != 0;
        kick();
    } else if (b >= 0x60 && b <= 0x6F) {
        repeatDelay_ = 200000 + 100000 * uint64_t(b & 0x0F);
    } else if (b >= 0x70 && b <= 0x7F) {
        uint64_t n = b & 0x0F;
        repeatInterval_ = 30000 + 5000 * n * n;
    }
}

// Receiver enabled (RSR bit 0) and its buffer empty (RSR bit 7 clear).
bool Keyboard::receiverReady() const
{
    uint8_t rsr = uint8_t(mfp_->readWord(kRsrIndex, 0x00FF));
    return (rsr & 0x81) == 0x01;
}

void Keyboard::sendNext(void *keyboard, uint32_t) { static_cast<Keyboard *>(keyboard)->send(); }

void Keyboard::send()
{
    if (write_ == read_ || !enabled_)
        return;
    if (mfp_ && receiverReady()) {
        uint8_t byte = queue_[read_++];
        mfp_->receive(byte);
        ++sent_;
        recent_[recentIndex_++ & 15] = byte;
    }
    if (write_ != read_)
        events_->schedule(slot_, kBytePs, 0);
}

int Keyboard::recent(int n) const
{
    if (n < 0 || n > 15)
        return -1;
    return recent_[(recentIndex_ - uint32_t(n) - 1) & 15];
}

} // namespace x68k
