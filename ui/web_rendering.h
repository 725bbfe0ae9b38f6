// How the web views (articles, help) draw.
//
// Their pages are documents of text and a few pictures. The web engine draws them in software:
// no GPU thread, no OpenGL context and no graphics driver loaded into the program, which starts
// about a quarter of a second sooner and holds about 95 MiB less resident memory (40 for the GPU
// path, 55 for the X11 OpenGL integration that loads Mesa and LLVM even when nothing draws with
// them), and never shows the blank view a faulty driver can give. Scrolling and zooming such pages needs no GPU.
// TARNWICK_WEB_GPU=1 keeps the toolkit's GPU drawing; a QT_QUICK_BACKEND or
// QT_XCB_GL_INTEGRATION set by the user is left to decide.
#pragma once

namespace tarnwick::ui {

// Call once, before the application object: the toolkit's side of the choice (no X11 OpenGL
// integration, the web engine's shared-context attribute). The web module sets the web engine's
// own drawing when it loads (webDrawsInSoftware).
void chooseWebRendering();

// Whether the web views draw in software (the user chose no other drawing).
bool webDrawsInSoftware();

}  // namespace tarnwick::ui
