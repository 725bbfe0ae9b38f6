// The scripts the article view runs inside its pages, all in the application's own script world
// (the page's own scripts never run) and in the main frame only.
#pragma once

#include <QString>

namespace tarnwick::ui::page_scripts {

// The name under which the view's bridge object is published to the scripts.
inline constexpr const char* kBridgeName = "tarnwickArticle";

// Installed at document ready: captures link clicks (any button, target=_blank included) and
// hands them to the bridge with the Alt flag; reports the header scroll progress. Needs
// qwebchannel.js in the same world before it.
QString linkAndScrollScript();

// Installed at document ready: in dark pages (data-dictionary-dark="true" on the root), text
// whose colour contrasts less than 4.5:1 with its known background is lifted toward white or
// black just enough to reach it; colours the user chose (dictionary-user-colors) stay, and text on
// pictures or gradients is never changed. Runs again at the load event for late styles.
QString darkContrastScript();

// Evaluated on demand; yields the page's find object (created on first use): texts() → the
// text of every text node of the body (highlights removed first), wrap([[node, start, end], …],
// ordinal, keepScroll) → count, jump(ordinal) → ordinal, clear(). The reader searches the texts with its one
// find rule; matches are wrapped in spans, and clear() puts the very text nodes of the page back.
QString findScript();

// Evaluated with a fragment: scrolls the element with that id, else the first anchor of that
// name, into view.
QString fragmentScrollScript(const QString& fragment);

// Installed at document creation for one page load: scrolls the page to (x, y), in CSS pixels,
// as its content is parsed (before the document-ready scripts report the header's progress), and
// again whenever the view's size or zoom reaches the page and at its load event, until the user
// scrolls, types or clicks in it or kScrollRestoredFunction is called (once the page has loaded in
// the view: a last scroll there), so a page shown again opens where it was left.
inline constexpr const char* kScrollRestoredFunction = "__tarnwickScrollRestored";
QString scrollRestoreScript(double x, double y);

// A string literal of `text` for a script (JSON-quoted).
QString scriptString(const QString& text);

}  // namespace tarnwick::ui::page_scripts
