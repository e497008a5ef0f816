// The engine library in a process with no QApplication and no display: it loads, captures,
// and its driver dialogs answer 0 without making a window.
#include "engine/plx_engine_api.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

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
    auto closeCapture = bind<int32_t (*)(intptr_t)>(library, "PLXCloseCapture");
    ASSERT_TRUE(createWindow && connect && initCapture && format && source && closeCapture);

    const intptr_t capWnd = createWindow(nullptr);
    ASSERT_NE(connect(capWnd, 0), 0);
    ASSERT_EQ(initCapture(1, capWnd), 0);
    EXPECT_EQ(format(capWnd), 0);
    EXPECT_EQ(source(capWnd), 0);
    closeCapture(capWnd);
    EXPECT_EQ(dlclose(library), 0);  // and unloads: the context goes with it
}

}  // namespace
