/* An engine library with exactly the functions of an engine that knows nothing of the
   larger picture, for the binding's tests. */
#include "video_engine/plx_engine_api.h"

#define PLX_STUB(ret, name, args) ret name args { return 0; }
#pragma GCC diagnostic ignored "-Wunused-parameter"
PLX_ENGINE_FUNCTIONS(PLX_STUB)
