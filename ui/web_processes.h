// The web engine's processes.
//
// Chromium starts, besides the page (renderer) process, two zygotes: the sandboxed one the page
// processes are forked from, and an unsandboxed one for helper processes that run without the
// sandbox. Our web views need no such helper (drawing, network and storage stay in the
// program's own process), so the unsandboxed zygote only held about 50 MiB resident (8 MiB of
// pages of its own) for nothing. It is not started; the sandboxed zygote and the sandbox itself
// are left as they are (bench/README.md, "HTML-article memory").
#pragma once

namespace tarnwick::ui {

// Call once, before the first web view (before the application object is simplest). Adds to
// QTWEBENGINE_CHROMIUM_FLAGS, keeping whatever the user set there.
void chooseWebProcesses();

}  // namespace tarnwick::ui
