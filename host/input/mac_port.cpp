/*
 * Implements MacPort by passing each call, with its arguments unchanged, to the matching C
 * function.
 */
#include "host/input/mac_port.h"

#include "host/input/mac_calls.h"

namespace input {

namespace {

class MacCalls : public MacPort {
public:
    void hidKey(int usage, int down) override { mac_hid_key(usage, down); }
    void releaseAllKeys() override { mac_release_all_keys(); }
    void mouse(int dx, int dy, int left, int right) override { mac_mouse(dx, dy, left, right); }
    void padButton(int pad, int input, int down) override { mac_pad_button(pad, input, down); }
    void padStick(int pad, int stick, float x, float y) override { mac_pad_stick(pad, stick, x, y); }
    void padTrigger(int pad, int trigger, float value) override { mac_pad_trigger(pad, trigger, value); }
    void padReleaseAll() override { mac_pad_release_all(); }
    int padGetMode() override { return mac_pad_get_mode(); }
};

} // namespace

// The object is created on the first call and belongs to this function; it holds no state, so
// callers can share the reference but must not delete it.
MacPort &mac_port()
{
    static MacCalls calls;
    return calls;
}

} // namespace input
