// The sound-module thread's stack holds at least 1 MiB even when the process default is small.
#include <pthread.h>

#include <atomic>

#include "tests/synth/synth_fixture.h"

namespace {

// Zero means no render has been recorded yet; the test polls for any other value.
std::atomic<size_t> gRenderStack{0};

// Installed as the render hook, so pthread_self() is whichever thread renders and the size is that
// thread's own. If the attribute query fails, 0 is stored and the test keeps waiting.
void recordStack()
{
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    gRenderStack.store(size);
}

class Sc55HostStack : public SynthHostTest {
protected:
    // The default shrinks before startWith, so a thread created there with default attributes
    // would get 256 KiB and miss the 1 MiB bound.
    void SetUp() override
    {
        ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
        pthread_attr_t small;
        ASSERT_EQ(pthread_getattr_default_np(&small), 0);
        ASSERT_EQ(pthread_attr_setstacksize(&small, 256 * 1024), 0);
        ASSERT_EQ(pthread_setattr_default_np(&small), 0);
        pthread_attr_destroy(&small);

        testmod::on_render.store(&recordStack);
        startWith(testmod::all_modules());
    }
    // The hook stays set until the base teardown returns; then the process-wide default goes back,
    // so later tests in this program do not inherit the small stack.
    void TearDown() override
    {
        SynthHostTest::TearDown();
        testmod::on_render.store(nullptr);
        pthread_setattr_default_np(&saved);
        pthread_attr_destroy(&saved);
    }

    pthread_attr_t saved;
};

TEST_F(Sc55HostStack, ModuleThreadGetsAtLeastOneMebibyte)
{
    sc55Roms();
    ASSERT_TRUE(select(1));
    ASSERT_TRUE(waitFor([] {
        drainModuleRing();
        return gRenderStack.load() != 0;
    }));
    EXPECT_GE(gRenderStack.load(), size_t(1) << 20);

    // The process default is left as it was: other threads keep their own size.
    pthread_attr_t now;
    size_t size = 0;
    ASSERT_EQ(pthread_getattr_default_np(&now), 0);
    pthread_attr_getstacksize(&now, &size);
    pthread_attr_destroy(&now);
    EXPECT_EQ(size, size_t(256 * 1024));
}

} // namespace
