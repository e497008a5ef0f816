/* An engine library that lacks all functions but one, for the binding's tests. */
#include <stdint.h>

int32_t PLXInitialize(intptr_t instance) {
    (void)instance;
    return 7;
}
