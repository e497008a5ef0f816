/* Drawing surface shared by the program and the engine: what the engine calls a window
   handle or device context is a pointer to this struct. The program implements the
   callbacks on its picture widgets; the engine needs no GUI toolkit. */
#ifndef PLX_SURFACE_H
#define PLX_SURFACE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PlxSurface {
    void* context;
    /* Shows an RGB image (3 bytes a pixel, R G B, top row first). Called on the thread
       that called into the engine. */
    void (*show)(void* context, const unsigned char* rgb, int width, int height, int bytesPerLine);
    /* Erases what the surface shows. */
    void (*clear)(void* context);
} PlxSurface;

#ifdef __cplusplus
}
#endif

#endif
