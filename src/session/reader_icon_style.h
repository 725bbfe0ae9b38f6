// How the reader draws the icons of its buttons: `classic` (single-colour symbols tinted by the
// palette) or `playful` (multi-coloured drawings and boxed controls). Set by the host through the
// facade, read by the views.
#pragma once

namespace tarnwick::session {

enum class ReaderIconStyle { classic, playful };

}  // namespace tarnwick::session
