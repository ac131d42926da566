// Host input's way to the machine-control interface: the program forwards it to the mac_ calls,
// tests stand in for it.
#pragma once

namespace input {

class MacPort {
public:
    virtual void hidKey(int usage, int down) = 0;
    virtual void releaseAllKeys() = 0;
    virtual void mouse(int dx, int dy, int left, int right) = 0;
    virtual void padButton(int pad, int input, int down) = 0;
    virtual void padStick(int pad, int stick, float x, float y) = 0;
    virtual void padTrigger(int pad, int trigger, float value) = 0;
    virtual void padReleaseAll() = 0;
    virtual int padGetMode() = 0;
    virtual ~MacPort() = default;
};

} // namespace input
