// The URL schemes of article pages, registered with the web engine before the application
// object exists (the engine reads the registrations when it starts).
#pragma once

namespace tarnwick::ui {

// Registers "mdict" and "zim" (host syntax: relative references resolve against the host) and
// "sound" and "bword" (path syntax: names keep their letter case). Call once, before
// QApplication; later calls do nothing.
void registerArticleSchemes();

}  // namespace tarnwick::ui
