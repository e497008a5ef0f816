// A stand-in engine library for tests: every function the program binds exists; the
// drawing functions record their calls so a test can check what the main window asked.
#include "video_engine/plx_engine_api.h"

#include <cstdio>
#include <string>

namespace {
// Entries are appended in call order, each closed by ";", so an open followed by a close of its
// handle reads "Open;Close 77;".
std::string calls;
PlxSurface* lastSurface = nullptr;
void note(const std::string& text) { calls += text + ";"; }
}  // namespace

#pragma GCC diagnostic ignored "-Wunused-parameter"

// The drawing functions are written out below; the rest are generic stubs.
#define PLXDrawDibOpen generic_PLXDrawDibOpen
#define PLXSetDibSize generic_PLXSetDibSize
#define PLXDrawDibBegin generic_PLXDrawDibBegin
#define PLXDrawDibRealize generic_PLXDrawDibRealize
#define PLXDrawDibClose generic_PLXDrawDibClose
#define PLX_STUB(ret, name, args) \
    extern "C" __attribute__((visibility("default"))) ret name args { return 0; }
// This must expand while the five renames above are in force. The stubs for those functions then
// get generic_ names and do not clash with the definitions written out below, which need the
// #undefs first.
PLX_ENGINE_FUNCTIONS(PLX_STUB)
#undef PLXDrawDibOpen
#undef PLXSetDibSize
#undef PLXDrawDibBegin
#undef PLXDrawDibRealize
#undef PLXDrawDibClose

extern "C" {
__attribute__((visibility("default"))) intptr_t PLXDrawDibOpen(void) {
    note("Open");
    // A nonzero handle, unlike the stubs' 0, shows up in the later entries when the caller passes
    // it on.
    return 77;
}
__attribute__((visibility("default"))) int32_t PLXSetDibSize(int16_t width, int16_t height) {
    note("SetDibSize " + std::to_string(width) + "x" + std::to_string(height));
    return 0;
}
__attribute__((visibility("default"))) int32_t PLXDrawDibBegin(intptr_t drawing, PlxSurface* dc, int16_t dw,
                                                               int16_t dh, int16_t pw, int16_t ph, int16_t bits) {
    lastSurface = dc;
    note("Begin " + std::to_string(drawing) + " " + std::to_string(dw) + "x" + std::to_string(dh) + " " +
         std::to_string(pw) + "x" + std::to_string(ph) + " " + std::to_string(bits));
    return 0;
}
__attribute__((visibility("default"))) int32_t PLXDrawDibRealize(intptr_t drawing, PlxSurface* dc) {
    // Compares pointers only: " same" means the surface given to the latest Begin. Before any
    // Begin, a null dc would also count as the same.
    note("Realize " + std::to_string(drawing) + (dc == lastSurface ? " same" : " other"));
    return 0;
}
__attribute__((visibility("default"))) int32_t PLXDrawDibClose(intptr_t drawing) {
    note("Close " + std::to_string(drawing));
    return 0;
}
// The pointer leads into the live string, so copy the text before the next recorded call or reset.
__attribute__((visibility("default"))) const char* plxTestCalls(void) { return calls.c_str(); }
// Clears the text only; the surface from the last Begin stays remembered.
__attribute__((visibility("default"))) void plxTestReset(void) { calls.clear(); }
__attribute__((visibility("default"))) PlxSurface* plxTestLastSurface(void) { return lastSurface; }
}
