// The engine library in a process with no QApplication and no display: it loads, captures,
// and its driver dialogs answer 0 without making a window.
#include "video_engine/plx_engine_api.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

template <typename F>
F bind(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

TEST(EngineWithoutQt, LoadsCapturesAndShowsNoDialogs) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    setenv("PLXENG_SOURCE", "pattern", 1);
    void* library = dlopen(PLX_ENGINE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto createWindow = bind<intptr_t (*)(PlxSurface*)>(library, "PLXCreateCaptureWindow");
    auto connect = bind<int16_t (*)(intptr_t, int16_t)>(library, "PLXDriverConnect");
    auto initCapture = bind<int16_t (*)(intptr_t, intptr_t)>(library, "PLXInitCapture");
    auto format = bind<int16_t (*)(intptr_t)>(library, "PLXDlgVideoFormat");
    auto source = bind<int32_t (*)(intptr_t)>(library, "PLXDlgVideoSource");
    ASSERT_TRUE(createWindow && connect && initCapture && format && source);

    const intptr_t capWnd = createWindow(nullptr);
    ASSERT_NE(connect(capWnd, 0), 0);
    ASSERT_EQ(initCapture(1, capWnd), 0);
    EXPECT_EQ(format(capWnd), 0);
    EXPECT_EQ(source(capWnd), 0);
    // Unloaded while capturing: the context goes with the library and takes its capture
    // thread along, so nothing runs on in code that is gone.
    EXPECT_EQ(dlclose(library), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

}  // namespace
