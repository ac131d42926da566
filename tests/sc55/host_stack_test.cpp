// The sound-module thread's stack holds at least 1 MiB even when the process default is small.
#include <pthread.h>

#include <atomic>

#include "tests/synth/synth_fixture.h"

namespace {

std::atomic<size_t> gRenderStack{0};
synth::Sc55Module gModule;

void recordingRender(int16_t *out, int32_t frames)
{
    pthread_attr_t attr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstacksize(&attr, &size);
        pthread_attr_destroy(&attr);
    }
    gRenderStack.store(size);
    testmod::all_modules().sc55->render(out, frames);
}

class Sc55HostStack : public SynthHostTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(pthread_getattr_default_np(&saved), 0);
        pthread_attr_t small;
        ASSERT_EQ(pthread_getattr_default_np(&small), 0);
        ASSERT_EQ(pthread_attr_setstacksize(&small, 256 * 1024), 0);
        ASSERT_EQ(pthread_setattr_default_np(&small), 0);
        pthread_attr_destroy(&small);

        gModule = *testmod::all_modules().sc55;
        gModule.render = &recordingRender;
        modules = testmod::all_modules();
        modules.sc55 = &gModule;
        startWith(modules);
    }
    void TearDown() override
    {
        SynthHostTest::TearDown();
        pthread_setattr_default_np(&saved);
        pthread_attr_destroy(&saved);
    }

    pthread_attr_t saved;
    synth::ModuleSet modules;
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
